#include "engine/import.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "core/log.hpp"

namespace morvane::engine {

namespace {

constexpr std::string_view kLogTarget = "morvane_engine::import";

}  // namespace

EngineResult<models::MediaSource> probe_import(MediaProber* prober, const std::filesystem::path& path) {
  if (prober == nullptr) return std::unexpected(EngineError::Unsupported{"media probing is not available"});
  auto probed = prober->probe(path);
  if (!probed) return std::unexpected(EngineError::Decode{std::move(probed).error()});
  const MediaProbe& p = *probed;
  const auto id = models::MediaId::next();
  if (!id) return std::unexpected(models::ModelError::ids_exhausted("media"));

  models::MediaSource source;
  source.id = *id;
  source.path = path;
  source.width = p.width;
  source.height = p.height;
  source.is_image = p.is_image;
  if (p.is_image) {
    source.frame_rate = models::Rational{1000, 1};
    source.duration = models::RationalTime{still_image_ticks, source.frame_rate};
    source.has_audio = false;
  } else {
    source.frame_rate = p.frame_rate;
    source.duration = models::RationalTime{p.frame_count < 0 ? 0 : p.frame_count, p.frame_rate};
    source.has_audio = p.has_audio;
  }
  log::debug(kLogTarget, "probed media", log::kv("path", path.string()), log::kv("width", source.width),
             log::kv("height", source.height), log::kv("frames", source.duration.value),
             log::kv("has_audio", source.has_audio));
  return source;
}

EngineResult<std::filesystem::path> canonical_media_path(const std::filesystem::path& path) {
  // Opened only to learn its final path: never wait on a FIFO or a device.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(EngineError::Io{models::IoError::from_errno(errno)});
  std::array<char, 4096> buffer{};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
  const int error = errno;
  ::close(fd);
  if (length > 0 && static_cast<std::size_t>(length) < buffer.size())
    return std::filesystem::path(std::string(buffer.data(), static_cast<std::size_t>(length)));
  // No /proc: the resolved path of the same file.
  std::error_code ec;
  auto resolved = std::filesystem::canonical(path, ec);
  if (ec) return std::unexpected(EngineError::Io{models::IoError::from_errno(ec.value() != 0 ? ec.value() : error)});
  return resolved;
}

bool media_file_reachable(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace morvane::engine
