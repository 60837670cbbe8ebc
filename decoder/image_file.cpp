// Opening image files (regular files only, without blocking, within a size
// limit) and recognising an image container by its first bytes.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "decoder/animation.hpp"
#include "decoder/image_codecs.hpp"

namespace morvane::decoder {
namespace detail {

std::string label_of(const std::filesystem::path& path) { return path.string(); }

std::string system_text(int error) { return std::error_code(error, std::system_category()).message(); }

}  // namespace detail

namespace {

using detail::system_text;

// ---- files -------------------------------------------------------------------

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

struct OpenedFile {
  int fd;
  std::uint64_t size;
};

// Opens without blocking (a FIFO would otherwise wait for a writer) and
// accepts only regular files within the size limit.
std::expected<OpenedFile, std::string> open_regular(const std::filesystem::path& path, std::uint64_t max_bytes) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return std::unexpected(system_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(system_text(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file"));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > max_bytes) {
    return std::unexpected(fmt::format("file is {} bytes, larger than the {} byte limit", size, max_bytes));
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return OpenedFile{fd.release(), size};
}

}  // namespace

namespace detail {

DecodeResult<std::unique_ptr<FileSource>> open_image_reader(const std::filesystem::path& path) {
  auto opened = open_regular(path, max_image_file_bytes);
  if (!opened) return std::unexpected(DecodeError::io(fmt::format("{}: {}", label_of(path), opened.error())));
  std::FILE* file = ::fdopen(opened->fd, "rb");
  if (file == nullptr) {
    const int error = errno;
    ::close(opened->fd);
    return std::unexpected(DecodeError::io(fmt::format("{}: {}", label_of(path), system_text(error))));
  }
  return std::make_unique<FileSource>(file);
}

DecodeResult<std::vector<std::uint8_t>> read_image_file(const std::filesystem::path& path) {
  auto bytes = read_regular_file(path, max_image_file_bytes);
  if (!bytes) return std::unexpected(DecodeError::io(fmt::format("{}: {}", label_of(path), bytes.error())));
  return std::move(*bytes);
}

}  // namespace detail

// ---- public ------------------------------------------------------------------

std::string_view image_container_name(ImageContainer container) {
  switch (container) {
    case ImageContainer::Png: return "Png";
    case ImageContainer::Jpeg: return "Jpeg";
    case ImageContainer::WebP: return "WebP";
    case ImageContainer::Heif: return "Heif";
    case ImageContainer::Gif: return "Gif";
    case ImageContainer::Bmp: return "Bmp";
    case ImageContainer::Tiff: return "Tiff";
  }
  return "Unknown";
}

std::optional<ImageContainer> sniff_image_container(std::span<const std::uint8_t> b) {
  const std::size_t n = b.size();
  auto at = [&](std::size_t offset, std::string_view text) {
    return n >= offset + text.size() && std::memcmp(b.data() + offset, text.data(), text.size()) == 0;
  };
  if (at(0, "\x89PNG\r\n\x1a\n")) return ImageContainer::Png;
  if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return ImageContainer::Jpeg;
  if (n >= 12 && at(0, "RIFF") && at(8, "WEBP")) return ImageContainer::WebP;
  if (at(0, "GIF87a") || at(0, "GIF89a")) return ImageContainer::Gif;
  if (at(0, std::string_view("II\x2a\x00", 4)) || at(0, std::string_view("MM\x00\x2a", 4))) return ImageContainer::Tiff;
  if (at(0, "BM")) return ImageContainer::Bmp;
  if (n >= 12 && at(4, "ftyp")) {
    static constexpr std::string_view brands[] = {"heic", "heix", "hevc", "hevx", "heim",
                                                  "heis", "mif1", "msf1", "avif", "avis"};
    for (std::string_view brand : brands) {
      if (at(8, brand)) return ImageContainer::Heif;
    }
  }
  return std::nullopt;
}

std::optional<ImageContainer> image_kind_of_path(const std::filesystem::path& path) {
  auto opened = open_regular(path, std::numeric_limits<std::uint64_t>::max());
  if (!opened) return std::nullopt;
  FileDescriptor fd(opened->fd);
  std::array<std::uint8_t, 16> head{};
  std::size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::read(fd.get(), head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return sniff_image_container(std::span(head).first(got));
}

std::expected<std::vector<std::uint8_t>, std::string> read_regular_file(const std::filesystem::path& path,
                                                                        std::uint64_t max_bytes) {
  auto opened = open_regular(path, max_bytes);
  if (!opened) return std::unexpected(opened.error());
  FileDescriptor fd(opened->fd);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(opened->size));
  std::size_t got = 0;
  while (true) {
    if (got == bytes.size()) {
      // The file may have grown since it was measured.
      if (bytes.size() >= max_bytes) {
        std::uint8_t probe = 0;
        const ssize_t more = ::read(fd.get(), &probe, 1);
        if (more == 0) break;
        if (more < 0 && errno == EINTR) continue;
        if (more < 0) return std::unexpected(system_text(errno));
        return std::unexpected(fmt::format("file is larger than the {} byte limit", max_bytes));
      }
      bytes.resize(std::min<std::uint64_t>(max_bytes, std::max<std::size_t>(bytes.size() * 2, 4096)));
    }
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(system_text(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace morvane::decoder
