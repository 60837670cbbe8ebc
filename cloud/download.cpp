#include "cloud/download.hpp"

#include <cerrno>
#include <charconv>
#include <memory>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "cloud/http.hpp"
#include "cloud/posix_fd.hpp"
#include "core/error.hpp"
#include "core/utf8.hpp"

namespace morvane::cloud {

namespace {

constexpr std::size_t kept_error_bytes = 1024;

models::IoError last_os_error() { return models::IoError::from_errno(errno); }

models::IoResult<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_os_error());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

void sync_directory(const std::filesystem::path& dir) {
  Fd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) (void)::fsync(fd.get());
}

// Writes the final answer's body into the partial file.
class PartWriter final : public ResponseHandler {
 public:
  PartWriter(const std::filesystem::path& dest, const std::atomic<bool>& cancel, const DownloadProgress& progress)
      : dest_(dest), part_(part_path(dest)), cancel_(cancel), progress_(progress) {}

  bool on_head(const HttpHead& head) override {
    status_ = head.status;
    if (status_ >= 400) return true;
    total_ = parse_content_length(head.header("content-length").value_or(""));
    const auto encoding = head.header("content-encoding");
    encoded_ = encoding && !encoding->empty() && *encoding != "identity";
    std::error_code ec;
    std::filesystem::create_directories(dest_.parent_path().empty() ? "." : dest_.parent_path(), ec);
    if (ec) {
      io_error_ = models::IoError::from_errno(ec.value());
      return false;
    }
    part_fd_.reset(::open(part_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!part_fd_) {
      io_error_ = last_os_error();
      return false;
    }
    created_part_ = true;
    return true;
  }

  bool on_body(std::string_view bytes) override {
    if (status_ >= 400) {
      error_body_.append(bytes.substr(0, kept_error_bytes - std::min(kept_error_bytes, error_body_.size())));
      error_body_complete_ = error_body_.size() >= kept_error_bytes;
      return !error_body_complete_;
    }
    if (auto written = write_all(part_fd_.get(), bytes); !written) {
      io_error_ = written.error();
      return false;
    }
    received_ += bytes.size();
    if (total_ != 0) {
      const auto fraction = static_cast<float>(static_cast<double>(received_) / static_cast<double>(total_));
      if (fraction >= 1.0f || fraction - last_reported_ >= 0.05f) {
        last_reported_ = fraction;
        if (progress_) progress_(fraction);
      }
    }
    return true;
  }

  bool keep_going() override {
    if (cancel_.load(std::memory_order_relaxed)) {
      cancelled_ = true;
      return false;
    }
    return true;
  }

  // Removes the partial file after a failure (a failure to remove is ignored).
  void discard() {
    part_fd_.reset();
    if (created_part_) ::unlink(part_.c_str());
  }

  // Syncs, closes and renames the partial file over the destination.
  models::IoResult<void> install() {
    if (::fsync(part_fd_.get()) != 0) return std::unexpected(last_os_error());
    MORVANE_TRY_VOID(part_fd_.close());
    if (::rename(part_.c_str(), dest_.c_str()) != 0) return std::unexpected(last_os_error());
    sync_directory(dest_.parent_path());
    return {};
  }

  const std::optional<models::IoError>& io_error() const { return io_error_; }
  bool cancelled() const { return cancelled_; }
  bool truncated() const { return !encoded_ && total_ != 0 && received_ < total_; }
  std::uint64_t received() const { return received_; }
  std::uint64_t total() const { return total_; }
  const std::string& error_body() const { return error_body_; }
  bool error_body_complete() const { return error_body_complete_; }

 private:
  std::filesystem::path dest_;
  std::filesystem::path part_;
  const std::atomic<bool>& cancel_;
  const DownloadProgress& progress_;
  std::uint16_t status_ = 0;
  std::uint64_t total_ = 0;
  std::uint64_t received_ = 0;
  bool encoded_ = false;
  float last_reported_ = 0.0f;
  Fd part_fd_;
  bool created_part_ = false;
  bool cancelled_ = false;
  std::optional<models::IoError> io_error_;
  std::string error_body_;
  bool error_body_complete_ = false;
};

}  // namespace

std::filesystem::path part_path(const std::filesystem::path& dest) {
  if (!dest.has_filename()) return dest / ".part";
  std::filesystem::path out = dest;
  out += ".part";
  return out;
}

std::uint64_t parse_content_length(std::string_view value) {
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return 0;
  std::uint64_t out = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), out);
  if (ec != std::errc() || end != value.data() + value.size()) return 0;
  return out;
}

CloudResult<void> download_to_file(std::string_view url, const std::filesystem::path& dest,
                                   const std::atomic<bool>& cancel, const DownloadProgress& progress,
                                   DownloadOptions options) {
  const std::string context = url_context(url);
  // URLs come from service answers: nothing but http(s) is ever fetched.
  if (!is_http_url(url))
    return std::unexpected(CloudError::network(fmt::format("{}: only http and https URLs can be downloaded", context)));

  HttpAgent agent(AgentSettings{.connect_timeout = options.connect_timeout, .deadline = std::nullopt,
                                .stall_timeout = options.stall_timeout});
  PartWriter writer(dest, cancel, progress);
  const TransferResult result = agent.perform(HttpRequest{.method = "GET", .url = std::string(url), .headers = {},
                                                          .body = std::nullopt},
                                              writer);
  if (writer.io_error()) {
    writer.discard();
    return std::unexpected(CloudError::io(*writer.io_error()));
  }
  if (writer.cancelled()) {
    writer.discard();
    return std::unexpected(CloudError(CloudError::Cancelled{}));
  }
  if (!result.head)
    return std::unexpected(CloudError::from_http(context, HttpFailure{HttpFailure::Transport{result.failure}}));
  if (result.head->status >= 400) {
    std::optional<std::string> body;
    if (result.ok() || writer.error_body_complete()) body = utf8_lossy(writer.error_body());
    return std::unexpected(
        CloudError::from_http(context, HttpFailure{HttpFailure::Status{result.head->status, std::move(body)}}));
  }
  if (!result.ok()) {
    writer.discard();
    return std::unexpected(CloudError::network("download stream: " + result.failure));
  }
  if (writer.truncated()) {
    writer.discard();
    return std::unexpected(CloudError::network(
        fmt::format("download stream: body ended after {} of {} bytes", writer.received(), writer.total())));
  }
  if (auto installed = writer.install(); !installed) return std::unexpected(CloudError::io(installed.error()));
  return {};
}

CloudResult<std::string> sha256_file_hex(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(CloudError::io(last_os_error()));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
    return std::unexpected(CloudError::io(models::IoError::other("SHA-256 is unavailable")));
  std::vector<unsigned char> buffer(256 * 1024);
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(CloudError::io(last_os_error()));
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &length);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 0x0F];
  }
  return out;
}

}  // namespace morvane::cloud
