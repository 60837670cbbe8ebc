#include "decoder/mp4_duration.hpp"

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace morvane::decoder {

namespace {

constexpr std::uint64_t kMaxBoxPayload = 64ull * 1024 * 1024;
constexpr unsigned __int128 kTicksPerSecond = 10'000'000;

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
         std::uint32_t{b[at + 3]};
}

std::uint64_t be64(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint64_t{be32(b, at)} << 32) | be32(b, at + 4);
}

// Reads a big-endian field, or fails when the payload is too short for it.
struct FieldReader {
  std::span<const std::uint8_t> payload;

  bool has(std::size_t offset, std::size_t width) const { return payload.size() >= offset + width; }
  std::optional<std::uint32_t> u32(std::size_t offset) const {
    if (!has(offset, 4)) return std::nullopt;
    return be32(payload, offset);
  }
  std::optional<std::uint64_t> u64(std::size_t offset) const {
    if (!has(offset, 8)) return std::nullopt;
    return be64(payload, offset);
  }
  std::optional<std::uint8_t> version() const {
    if (payload.empty()) return std::nullopt;
    return payload[0];
  }
  std::uint32_t flags() const { return has(0, 4) ? be32(payload, 0) & 0x00FF'FFFF : 0; }
};

struct ChildBox {
  std::string_view type;
  std::span<const std::uint8_t> payload;
};

// Walks the boxes of one container level. A child whose size is below its
// header or beyond its container ends the walk of that level.
template <class Visit>
bool for_each_child(std::span<const std::uint8_t> container, Visit&& visit) {
  std::size_t p = 0;
  while (container.size() - p >= 8) {
    std::uint64_t size = be32(container, p);
    std::size_t header = 8;
    if (size == 1) {
      if (container.size() - p < 16) return true;
      size = be64(container, p + 8);
      header = 16;
    } else if (size == 0) {
      size = container.size() - p;
    }
    if (size < header || size > container.size() - p) return true;
    const std::string_view type(reinterpret_cast<const char*>(container.data() + p + 4), 4);
    if (!visit(ChildBox{type, container.subspan(p + header, size - header)})) return false;
    p += size;
  }
  return true;
}

bool scan_mvhd(Mp4ScanState& state, FieldReader box) {
  const auto version = box.version();
  if (!version) return false;
  std::optional<std::uint32_t> timescale;
  std::optional<std::uint64_t> duration;
  if (*version == 1) {
    timescale = box.u32(20);
    duration = box.u64(24);
  } else {
    timescale = box.u32(12);
    if (auto d = box.u32(16)) duration = *d;
  }
  if (!timescale || !duration) return false;
  state.has_movie_header = true;
  state.movie_timescale = *timescale;
  state.movie_duration = *duration;
  return true;
}

// The field at offset 20 in a version 1 box, at 12 in a version 0 box.
std::optional<std::uint32_t> versioned_u32(FieldReader box) {
  const auto version = box.version();
  if (!version) return std::nullopt;
  return box.u32(*version == 1 ? 20 : 12);
}

bool scan_trak(Mp4ScanState& state, std::span<const std::uint8_t> payload) {
  std::optional<std::uint32_t> track_id;
  std::optional<std::uint32_t> timescale;
  const bool ok = for_each_child(payload, [&](const ChildBox& child) {
    if (child.type == "tkhd") {
      track_id = versioned_u32(FieldReader{child.payload});
      return track_id.has_value();
    }
    if (child.type == "mdia") {
      return for_each_child(child.payload, [&](const ChildBox& inner) {
        if (inner.type != "mdhd") return true;
        timescale = versioned_u32(FieldReader{inner.payload});
        return timescale.has_value();
      });
    }
    return true;
  });
  if (!ok) return false;
  if (track_id && timescale) state.track_timescale[*track_id] = *timescale;
  return true;
}

bool scan_mvex(Mp4ScanState& state, std::span<const std::uint8_t> payload) {
  return for_each_child(payload, [&](const ChildBox& child) {
    if (child.type != "trex") return true;
    const FieldReader box{child.payload};
    if (!box.has(0, 16)) return false;
    state.track_default_duration[*box.u32(4)] = *box.u32(12);
    return true;
  });
}

// The summed sample durations of one `trun`, or none when malformed.
std::optional<std::uint64_t> trun_duration(FieldReader box, std::optional<std::uint32_t> default_duration) {
  if (!box.has(0, 8)) return std::nullopt;
  const std::uint32_t flags = box.flags();
  const std::uint64_t count = *box.u32(4);
  if ((flags & 0x000100) == 0) {
    if (!default_duration) return std::nullopt;
    std::uint64_t total = 0;
    if (__builtin_mul_overflow(count, std::uint64_t{*default_duration}, &total)) return std::nullopt;
    return total;
  }
  std::size_t offset = 8;
  if (flags & 0x000001) offset += 4;
  if (flags & 0x000004) offset += 4;
  std::size_t record = 4;
  for (std::uint32_t field : {0x000200u, 0x000400u, 0x000800u}) {
    if (flags & field) record += 4;
  }
  std::uint64_t total = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto duration = box.u32(offset);
    if (!duration) return std::nullopt;
    if (__builtin_add_overflow(total, std::uint64_t{*duration}, &total)) return std::nullopt;
    offset += record;
  }
  return total;
}

bool scan_traf(Mp4ScanState& state, std::span<const std::uint8_t> payload) {
  std::optional<std::uint32_t> track;
  std::optional<std::uint32_t> default_duration;
  bool default_from_tfhd = false;
  return for_each_child(payload, [&](const ChildBox& child) {
    const FieldReader box{child.payload};
    if (child.type == "tfhd") {
      if (!box.has(0, 8)) return false;
      const std::uint32_t flags = box.flags();
      track = *box.u32(4);
      if (flags & 0x000008) {
        std::size_t offset = 8;
        if (flags & 0x000001) offset += 8;
        if (flags & 0x000002) offset += 4;
        default_duration = box.u32(offset);
        if (!default_duration) return false;
        default_from_tfhd = true;
      } else if (!default_from_tfhd) {
        const auto trex = state.track_default_duration.find(*track);
        default_duration = trex == state.track_default_duration.end() ? std::nullopt
                                                                       : std::optional<std::uint32_t>(trex->second);
      }
      return true;
    }
    if (child.type == "tfdt") {
      if (!track) return false;
      const auto version = box.version();
      if (!version) return false;
      std::optional<std::uint64_t> time;
      if (*version == 1) {
        time = box.u64(4);
      } else if (auto t = box.u32(4)) {
        time = *t;
      }
      if (!time) return false;
      state.track_decode_time[*track] = *time;
      return true;
    }
    if (child.type == "trun") {
      if (!track) return false;
      const auto duration = trun_duration(box, default_duration);
      if (!duration) return false;
      std::uint64_t& decode_time = state.track_decode_time[*track];
      if (__builtin_add_overflow(decode_time, *duration, &decode_time)) return false;
      std::uint64_t& end = state.track_end[*track];
      end = std::max(end, decode_time);
      return true;
    }
    return true;
  });
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

bool is_known_top_level(std::string_view type) {
  static constexpr std::array<std::string_view, 14> known{"emsg", "free", "ftyp", "mdat", "meta", "mfra", "moof",
                                                          "moov", "pdin", "sidx", "skip", "styp", "uuid", "wide"};
  for (auto k : known) {
    if (k == type) return true;
  }
  return false;
}

}  // namespace

bool scan_moov_box(Mp4ScanState& state, std::span<const std::uint8_t> payload) {
  return for_each_child(payload, [&](const ChildBox& child) {
    if (child.type == "mvhd") return scan_mvhd(state, FieldReader{child.payload});
    if (child.type == "mvex") return scan_mvex(state, child.payload);
    if (child.type == "trak") return scan_trak(state, child.payload);
    return true;
  });
}

bool scan_moof_box(Mp4ScanState& state, std::span<const std::uint8_t> payload) {
  return for_each_child(payload, [&](const ChildBox& child) {
    if (child.type == "traf") return scan_traf(state, child.payload);
    return true;
  });
}

std::optional<models::RationalTime> mp4_scan_duration(const Mp4ScanState& state) {
  unsigned __int128 best = 0;
  if (state.movie_timescale != 0) {
    best = static_cast<unsigned __int128>(state.movie_duration) * kTicksPerSecond / state.movie_timescale;
  }
  for (const auto& [track, end] : state.track_end) {
    const auto timescale = state.track_timescale.find(track);
    if (timescale == state.track_timescale.end() || timescale->second == 0) continue;
    best = std::max(best, static_cast<unsigned __int128>(end) * kTicksPerSecond / timescale->second);
  }
  if (best >= (static_cast<unsigned __int128>(1) << 63) || best == 0) return std::nullopt;
  return models::RationalTime{static_cast<std::int64_t>(best), {10'000'000, 1}};
}

namespace {

// Everything the top-level `moov` and `moof` boxes of the file tell, or none
// when it does not read as an MP4 file.
std::optional<Mp4ScanState> scan_mp4_file(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::nullopt;
  if (::fseeko(file.get(), 0, SEEK_END) != 0) return std::nullopt;
  const off_t end = ::ftello(file.get());
  if (end < 0 || ::fseeko(file.get(), 0, SEEK_SET) != 0) return std::nullopt;
  const std::uint64_t file_size = static_cast<std::uint64_t>(end);

  Mp4ScanState state;
  bool seen_known = false;
  std::uint64_t p = 0;
  std::vector<std::uint8_t> payload;
  while (p + 8 <= file_size) {
    std::array<std::uint8_t, 16> header{};
    if (::fseeko(file.get(), static_cast<off_t>(p), SEEK_SET) != 0) return std::nullopt;
    if (std::fread(header.data(), 1, 8, file.get()) != 8) return std::nullopt;
    std::uint64_t size = be32(header, 0);
    std::uint64_t header_size = 8;
    if (size == 1) {
      if (std::fread(header.data() + 8, 1, 8, file.get()) != 8) return std::nullopt;
      size = be64(header, 8);
      header_size = 16;
    } else if (size == 0) {
      size = file_size - p;
    }
    if (size < header_size || size > file_size - p) return std::nullopt;
    const std::string_view type(reinterpret_cast<const char*>(header.data() + 4), 4);
    if (is_known_top_level(type)) {
      if (type == "moov" || type == "moof") {
        const std::uint64_t length = size - header_size;
        if (length > kMaxBoxPayload) return std::nullopt;
        payload.resize(length);
        if (length > 0 && std::fread(payload.data(), 1, length, file.get()) != length) return std::nullopt;
        const bool ok = type == "moov" ? scan_moov_box(state, payload) : scan_moof_box(state, payload);
        if (!ok) return std::nullopt;
      }
      seen_known = true;
    } else if (!seen_known) {
      return std::nullopt;
    }
    p += size;
  }
  return state;
}

}  // namespace

std::optional<models::RationalTime> scan_mp4_duration(const std::string& path) {
  const auto state = scan_mp4_file(path);
  if (!state) return std::nullopt;
  return mp4_scan_duration(*state);
}

std::optional<std::string> mp4_zero_time_scale(const Mp4ScanState& state) {
  if (state.has_movie_header && state.movie_timescale == 0) return std::string("the movie header");
  for (const auto& [track, timescale] : state.track_timescale)
    if (timescale == 0) return fmt::format("the media header of track {}", track);
  return std::nullopt;
}

std::optional<std::string> scan_mp4_zero_time_scale(const std::string& path) {
  const auto state = scan_mp4_file(path);
  if (!state) return std::nullopt;
  return mp4_zero_time_scale(*state);
}

}  // namespace morvane::decoder
