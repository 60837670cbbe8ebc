#include "decoder/apng.hpp"

#include <array>
#include <cstring>
#include <string_view>

#include <fmt/format.h>
#include <zlib.h>

namespace morvane::decoder::apng {
namespace {

constexpr std::array<std::uint8_t, 8> signature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::uint32_t max_chunk_length = 0x7fffffff;

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

std::uint32_t chunk_crc(std::string_view type, std::span<const std::uint8_t> data) {
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(type.data()), 4);
  if (!data.empty()) crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
  return static_cast<std::uint32_t>(crc);
}

void put_chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  put32(out, chunk_crc(type, data));
}

struct Chunk {
  std::string_view type;
  std::span<const std::uint8_t> data;
};

// A frame being collected: its control and its compressed image data.
struct PendingFrame {
  FrameControl control;
  std::vector<std::span<const std::uint8_t>> data;
};

std::expected<FrameControl, std::string> read_frame_control(std::span<const std::uint8_t> d) {
  if (d.size() != 26) return std::unexpected(fmt::format("frame control of {} bytes, expected 26", d.size()));
  FrameControl fc;
  fc.width = be32(d.data() + 4);
  fc.height = be32(d.data() + 8);
  fc.x_offset = be32(d.data() + 12);
  fc.y_offset = be32(d.data() + 16);
  fc.delay_num = be16(d.data() + 20);
  fc.delay_den = be16(d.data() + 22);
  if (fc.width == 0 || fc.height == 0) return std::unexpected(std::string("frame control with a zero-sized frame"));
  if (d[24] > 2) return std::unexpected(fmt::format("invalid dispose op {}", d[24]));
  if (d[25] > 1) return std::unexpected(fmt::format("invalid blend op {}", d[25]));
  fc.dispose_op = static_cast<DisposeOp>(d[24]);
  fc.blend_op = static_cast<BlendOp>(d[25]);
  return fc;
}

// IHDR with the frame's size, the image-describing chunks, the frame's
// data as IDAT chunks, IEND.
std::vector<std::uint8_t> standalone_png(std::span<const std::uint8_t> ihdr, std::uint32_t width,
                                         std::uint32_t height, const std::vector<Chunk>& header_chunks,
                                         const std::vector<std::span<const std::uint8_t>>& data) {
  std::size_t size = signature.size() + 25 + 12;
  for (const Chunk& c : header_chunks) size += c.data.size() + 12;
  for (const auto& d : data) size += d.size() + 12;
  std::vector<std::uint8_t> out(signature.begin(), signature.end());
  out.reserve(size);
  std::array<std::uint8_t, 13> header{};
  std::memcpy(header.data(), ihdr.data(), header.size());
  for (int i = 0; i < 4; ++i) {
    header[i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
    header[4 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
  }
  put_chunk(out, "IHDR", header);
  for (const Chunk& c : header_chunks) put_chunk(out, c.type, c.data);
  for (const auto& d : data) put_chunk(out, "IDAT", d);
  put_chunk(out, "IEND", {});
  return out;
}

}  // namespace

std::expected<Layout, std::string> split_apng(std::span<const std::uint8_t> png, std::size_t max_frames) {
  if (png.size() < signature.size() || !std::equal(signature.begin(), signature.end(), png.begin())) {
    return std::unexpected(std::string("not a PNG file"));
  }
  Layout layout;
  std::span<const std::uint8_t> ihdr;
  std::vector<Chunk> header_chunks;  // PLTE and tRNS: repeated in every frame
  std::vector<std::span<const std::uint8_t>> default_data;  // the IDAT payloads
  std::optional<PendingFrame> pending;
  bool default_is_frame = false;
  bool seen_idat = false;
  bool seen_iend = false;
  std::vector<PendingFrame> frames;

  std::size_t pos = signature.size();
  while (pos < png.size() && !seen_iend) {
    if (png.size() - pos < 12) return std::unexpected(std::string("truncated chunk header"));
    const std::uint32_t length = be32(png.data() + pos);
    if (length > max_chunk_length || png.size() - pos - 12 < length) {
      return std::unexpected(std::string("chunk runs past the end of the file"));
    }
    const Chunk chunk{std::string_view(reinterpret_cast<const char*>(png.data() + pos + 4), 4),
                      png.subspan(pos + 8, length)};
    const std::uint32_t stored_crc = be32(png.data() + pos + 8 + length);
    pos += std::size_t{length} + 12;
    // Checked wherever the chunk is used: every critical chunk and the
    // animation and transparency chunks. Other ancillary chunks are dropped.
    const bool ancillary = (chunk.type[0] & 0x20) != 0;
    const bool used = !ancillary || chunk.type == "acTL" || chunk.type == "fcTL" || chunk.type == "fdAT" ||
                      chunk.type == "tRNS";
    if (used && chunk_crc(chunk.type, chunk.data) != stored_crc) {
      return std::unexpected(fmt::format("chunk {} has a bad checksum", chunk.type));
    }

    if (ihdr.empty()) {
      if (chunk.type != "IHDR" || chunk.data.size() != 13) return std::unexpected(std::string("missing IHDR chunk"));
      ihdr = chunk.data;
      layout.width = be32(ihdr.data());
      layout.height = be32(ihdr.data() + 4);
      continue;
    }
    if (chunk.type == "acTL") {
      if (chunk.data.size() != 8) return std::unexpected(std::string("animation control of the wrong size"));
      if (!seen_idat && !layout.animation) {
        layout.animation = AnimationControl{be32(chunk.data.data()), be32(chunk.data.data() + 4)};
      }
    } else if (chunk.type == "fcTL") {
      auto control = read_frame_control(chunk.data);
      if (!control) return std::unexpected(control.error());
      if (pending) frames.push_back(std::move(*pending));
      pending.reset();
      if (frames.size() < max_frames) pending = PendingFrame{*control, {}};
      if (!seen_idat) default_is_frame = true;
    } else if (chunk.type == "IDAT") {
      seen_idat = true;
      default_data.push_back(chunk.data);
      if (default_is_frame && pending) pending->data.push_back(chunk.data);
    } else if (chunk.type == "fdAT") {
      if (chunk.data.size() < 4) return std::unexpected(std::string("frame data chunk without a sequence number"));
      if (pending && seen_idat) pending->data.push_back(chunk.data.subspan(4));
    } else if (chunk.type == "IEND") {
      seen_iend = true;
    } else if (!seen_idat && (chunk.type == "PLTE" || chunk.type == "tRNS")) {
      header_chunks.push_back(chunk);
    }
  }
  if (ihdr.empty()) return std::unexpected(std::string("missing IHDR chunk"));
  if (!seen_idat) return std::unexpected(std::string("no image data"));
  if (!layout.animation) return layout;

  if (pending) frames.push_back(std::move(*pending));
  if (!default_is_frame) {
    layout.hidden_default_image = standalone_png(ihdr, layout.width, layout.height, header_chunks, default_data);
  }
  layout.frames.reserve(frames.size());
  for (const PendingFrame& f : frames) {
    layout.frames.push_back(
        Frame{f.control, standalone_png(ihdr, f.control.width, f.control.height, header_chunks, f.data)});
  }
  return layout;
}

std::uint32_t frame_delay_ms(std::uint16_t delay_num, std::uint16_t delay_den) {
  const std::uint32_t d = delay_den == 0 ? 100 : delay_den;
  const std::uint32_t q = std::uint32_t{delay_num} * 1000 + d / 2;
  return q < d ? 100 : q / d;
}

}  // namespace morvane::decoder::apng
