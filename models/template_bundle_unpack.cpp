#include "models/template_bundle_unpack.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <array>
#include <limits>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/log.hpp"
#include "models/archive_reader.hpp"
#include "models/stale_temporaries.hpp"

namespace morvane::models {
namespace {

constexpr std::string_view kLogTarget = "morvane_models::template_bundle_unpack";

namespace fs = std::filesystem;

constexpr std::size_t kCopyBuffer = 64 * 1024;
constexpr int kSiblingNameTries = 128;
constexpr std::uint32_t kDirMode = 0777;   // narrowed by the umask
constexpr std::uint32_t kFileMode = 0666;  // stored modes are not taken over

std::atomic<std::uint64_t> bundle_sibling_counter{0};

ModelError failed(std::string text) { return ModelError::InvalidProjectFile{std::move(text)}; }
ModelError refused(std::string text) { return failed("bundle refused: " + text); }
ModelError io_failed(const IoError& e) { return failed(e.text); }

// The plain components of a stored path, or none when it is not relative and
// plain: empty pieces and inner "." are skipped, a leading "." or any ".."
// disqualifies.
std::optional<std::vector<std::string_view>> plain_components(std::string_view path) {
  if (path.empty() || path.front() == '/') return std::nullopt;
  std::vector<std::string_view> components;
  bool first = true;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view piece = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (piece == "." && first) return std::nullopt;
    first = false;
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") return std::nullopt;
    components.push_back(piece);
  }
  if (components.empty()) return std::nullopt;
  return components;
}

// Creates `dir` unless it is a directory already; new ones are added to `made`.
IoResult<void> ensure_directory(const fs::path& dir, FileOps& ops, std::vector<fs::path>& made) {
  auto created = ops.create_directory(dir, kDirMode);
  if (created) {
    made.push_back(dir);
    return {};
  }
  if (created.error().kind != IoErrorKind::AlreadyExists) return created;
  auto status = MORVANE_TRY(ops.symlink_status(dir));
  if (status.type != FileType::Directory) return std::unexpected(created.error());
  return {};
}

// Creates every directory from `root` down to `root / components[0..count)`.
IoResult<void> ensure_directories(const fs::path& root, const std::vector<std::string_view>& components,
                                  std::size_t count, FileOps& ops, std::vector<fs::path>& made) {
  fs::path dir = root;
  for (std::size_t i = 0; i < count; ++i) {
    dir /= components[i];
    MORVANE_TRY_VOID(ensure_directory(dir, ops, made));
  }
  return {};
}

// A new file at `path`; an earlier entry of the same name is replaced.
IoResult<int> create_entry_file(const fs::path& path, FileOps& ops) {
  auto created = ops.create_exclusive(path, kFileMode);
  if (created || created.error().kind != IoErrorKind::AlreadyExists) return created;
  auto status = MORVANE_TRY(ops.symlink_status(path));
  if (status.type != FileType::Regular) return std::unexpected(created.error());
  MORVANE_TRY_VOID(ops.remove_file(path));
  return ops.create_exclusive(path, kFileMode);
}

class Unpacker {
 public:
  Unpacker(archive* reader, const fs::path& staging, const BundleLimits& limits, FileOps& ops)
      : reader_(reader), staging_(staging), limits_(limits), ops_(ops) {}

  ModelResult<void> run() {
    while (true) {
      archive_entry* entry = nullptr;
      const int status = archive_read_next_header(reader_, &entry);
      if (status == ARCHIVE_EOF) return sync_directories();
      if (status < ARCHIVE_WARN) return std::unexpected(failed(archive_message(reader_)));
      MORVANE_TRY_VOID(unpack(entry));
    }
  }

 private:
  // Every file was synced as it was written; their names reach the disk with
  // their directories.
  ModelResult<void> sync_directories() {
    directories_.push_back(staging_);
    for (const auto& dir : directories_) {
      auto synced = ops_.sync_directory(dir);
      if (!synced) return std::unexpected(io_failed(synced.error()));
    }
    return {};
  }

  ModelResult<void> unpack(archive_entry* entry) {
    if (++entries_ > limits_.max_entries)
      return std::unexpected(refused(fmt::format("more than {} entries", limits_.max_entries)));
    const char* stored = archive_entry_pathname(entry);
    const std::string path = stored ? stored : "";
    const auto components = plain_components(path);
    const bool allowed = bundle_entry_path_allowed(path);
    const auto type = archive_entry_filetype(entry);
    const bool plain_type = (type == AE_IFREG || type == AE_IFDIR) && archive_entry_hardlink(entry) == nullptr &&
                            archive_entry_symlink(entry) == nullptr;
    if (!allowed || !components || !plain_type)
      return std::unexpected(refused(fmt::format("unsafe entry path {}", path)));

    if (type == AE_IFDIR) {
      auto made = ensure_directories(staging_, *components, components->size(), ops_, directories_);
      if (!made) return std::unexpected(io_failed(made.error()));
      return {};
    }
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
      const auto declared = static_cast<std::uint64_t>(archive_entry_size(entry));
      if (declared > limits_.max_unpacked_bytes - unpacked_) return std::unexpected(too_big());
    }
    auto parents = ensure_directories(staging_, *components, components->size() - 1, ops_, directories_);
    if (!parents) return std::unexpected(io_failed(parents.error()));
    fs::path target = staging_;
    for (auto component : *components) target /= component;
    return write_entry(target);
  }

  ModelResult<void> write_entry(const fs::path& target) {
    auto fd = create_entry_file(target, ops_);
    if (!fd) return std::unexpected(io_failed(fd.error()));
    auto written = copy_data(*fd);
    if (written) {
      auto synced = ops_.sync(*fd);
      if (!synced) written = std::unexpected(io_failed(synced.error()));
    }
    (void)ops_.close(*fd);
    return written;
  }

  ModelResult<void> copy_data(int fd) {
    while (true) {
      const la_ssize_t n = archive_read_data(reader_, buffer_.data(), buffer_.size());
      if (n == 0) return {};
      if (n < 0) return std::unexpected(failed(archive_message(reader_)));
      const auto count = static_cast<std::uint64_t>(n);
      if (count > limits_.max_unpacked_bytes - unpacked_) return std::unexpected(too_big());
      unpacked_ += count;
      auto written = write_all(ops_, fd, std::as_bytes(std::span(buffer_.data(), static_cast<std::size_t>(n))));
      if (!written) return std::unexpected(io_failed(written.error()));
    }
  }

  ModelError too_big() const {
    return refused(fmt::format("unpacked size exceeds {} bytes", limits_.max_unpacked_bytes));
  }

  archive* reader_;
  const fs::path& staging_;
  const BundleLimits& limits_;
  FileOps& ops_;
  std::uint64_t entries_ = 0;
  std::uint64_t unpacked_ = 0;
  std::vector<fs::path> directories_;
  std::array<char, kCopyBuffer> buffer_{};
};

IoResult<fs::path> create_sibling_directory(const fs::path& parent, std::string_view tag, FileOps& ops) {
  for (int attempt = 0; attempt < kSiblingNameTries; ++attempt) {
    const std::uint64_t n = bundle_sibling_counter.fetch_add(1, std::memory_order_relaxed);
    fs::path candidate = parent / fmt::format(".morvane-bundle-{}-{}-{}", tag, ops.process_id(), n);
    auto made = ops.create_directory(candidate, kDirMode);
    if (made) return candidate;
    if (made.error().kind != IoErrorKind::AlreadyExists) return std::unexpected(made.error());
  }
  return std::unexpected(IoError::already_exists("could not allocate a unique bundle staging directory"));
}

fs::path sibling_name(const fs::path& parent, std::string_view tag, FileOps& ops) {
  const std::uint64_t n = bundle_sibling_counter.fetch_add(1, std::memory_order_relaxed);
  return parent / fmt::format(".morvane-bundle-{}-{}-{}", tag, ops.process_id(), n);
}

// Puts the complete staging directory in the destination's place. An earlier
// install is moved aside first and put back if the swap fails.
ModelResult<void> install(const fs::path& staging, const fs::path& destination, const fs::path& parent,
                          FileOps& ops) {
  auto status = ops.symlink_status(destination);
  if (!status && status.error().kind != IoErrorKind::NotFound) return std::unexpected(io_failed(status.error()));
  if (!status) {
    auto moved = ops.rename(staging, destination);
    if (!moved) return std::unexpected(io_failed(moved.error()));
  } else {
    if (status->type != FileType::Directory) return std::unexpected(failed("bundle destination is not a directory"));
    const fs::path previous = sibling_name(parent, "previous", ops);
    auto aside = ops.rename(destination, previous);
    if (!aside) return std::unexpected(io_failed(aside.error()));
    auto moved = ops.rename(staging, destination);
    if (!moved) {
      auto restored = ops.rename(previous, destination);
      if (!restored) {
        return std::unexpected(failed(fmt::format("{}; restoring the previous install also failed: {}; it was "
                                                  "retained in a sibling directory",
                                                  moved.error().text, restored.error().text)));
      }
      return std::unexpected(io_failed(moved.error()));
    }
    auto removed = ops.remove_tree(previous);
    if (!removed) {
      log::warn(kLogTarget, "bundle installed, but the previous install could not be removed",
                log::kv("path", previous.string()), log::kv("error", removed.error().text));
    }
  }
  auto synced = ops.sync_directory(parent);
  if (!synced) {
    log::warn(kLogTarget, "bundle installed, but syncing its directory failed",
              log::kv("path", destination.string()), log::kv("error", synced.error().text));
  }
  return {};
}

ModelResult<void> unpack_into(const fs::path& bundle, const fs::path& staging, const BundleLimits& limits,
                              FileOps& ops) {
  auto opened = open_tar_archive(bundle, max_bundle_file_bytes(limits));
  if (!opened) return std::unexpected(failed(std::move(opened).error()));
  return Unpacker(opened->reader.get(), staging, limits, ops).run();
}

}  // namespace

std::uint64_t max_bundle_file_bytes(const BundleLimits& limits) {
  constexpr std::uint64_t kPerEntry = 64 * 1024;  // headers, long names, padding
  constexpr std::uint64_t kSlack = 1 << 20;
  const std::uint64_t ceiling = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t headers =
      limits.max_entries > (ceiling - kSlack) / kPerEntry ? ceiling : limits.max_entries * kPerEntry + kSlack;
  return limits.max_unpacked_bytes > ceiling - headers ? ceiling : limits.max_unpacked_bytes + headers;
}

bool bundle_entry_path_allowed(std::string_view path) {
  const auto components = plain_components(path);
  if (!components) return false;
  const auto& c = *components;
  if (c.size() == 1 && (c[0] == "bundle.json" || c[0] == "template.morvanet")) return true;
  return c[0] == "media";
}

ModelResult<void> unpack_template_bundle(const fs::path& bundle, const fs::path& destination,
                                         const BundleLimits& limits, FileOps& ops, const BundleStagingStep& prepare) {
  fs::path target = destination;
  if (target.filename().empty()) target = target.parent_path();
  const fs::path name = target.filename();
  if (name.empty() || name == "." || name == "..")
    return std::unexpected(failed("bundle destination has no directory name"));
  fs::path parent = target.parent_path();
  if (parent.empty()) parent = ".";

  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return std::unexpected(failed(ec.message()));
  (void)remove_stale_temporaries(parent, TemporaryKind::BundleStaging);

  auto staging = create_sibling_directory(parent, "staging", ops);
  if (!staging) return std::unexpected(io_failed(staging.error()));

  auto done = unpack_into(bundle, *staging, limits, ops);
  if (done && prepare) done = prepare(*staging);
  if (done) done = install(*staging, target, parent, ops);
  if (done) return {};

  auto removed = ops.remove_tree(*staging);
  if (!removed && removed.error().kind != IoErrorKind::NotFound) {
    const auto* invalid = done.error().get_if<ModelError::InvalidProjectFile>();
    return std::unexpected(failed(fmt::format("{}; bundle staging cleanup also failed: {}; a staging sibling may "
                                              "remain",
                                              invalid ? invalid->message : done.error().message(),
                                              removed.error().text)));
  }
  return done;
}

}  // namespace morvane::models
