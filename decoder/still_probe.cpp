#include "decoder/still_probe.hpp"

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string_view>

#include <fmt/format.h>

#include "decoder/source_reader.hpp"

namespace morvane::decoder {

namespace {

constexpr std::size_t kSniffBytes = 4096;

bool is_image_reader(std::string_view name) {
  return name == "gif" || name == "apng" || (name.size() > 5 && name.ends_with("_pipe"));
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::optional<std::expected<StillImageSize, DecodeError>> probe_still_image_size(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::nullopt;
  std::array<std::uint8_t, kSniffBytes + AVPROBE_PADDING_SIZE> head{};
  const std::size_t got = std::fread(head.data(), 1, kSniffBytes, file.get());
  if (got == 0) return std::nullopt;
  AVProbeData probe{};
  probe.filename = "";
  probe.buf = head.data();
  probe.buf_size = static_cast<int>(got);
  const AVInputFormat* format = av_probe_input_format(&probe, 1);
  if (format == nullptr || !is_image_reader(format->name)) return std::nullopt;

  auto reader = create_source_reader(path);
  if (!reader) return std::unexpected(reader.error());
  const auto stream = first_stream_of(*reader, AVMEDIA_TYPE_VIDEO);
  if (!stream) return std::unexpected(DecodeError::open(fmt::format("{}: no dimensions", path)));
  const AVCodecParameters* params = reader->format->streams[*stream]->codecpar;
  if (params->width <= 0 || params->height <= 0) {
    return std::unexpected(DecodeError::open(fmt::format("{}: image reports zero dimensions", path)));
  }
  return StillImageSize{static_cast<std::uint32_t>(params->width), static_cast<std::uint32_t>(params->height)};
}

}  // namespace morvane::decoder
