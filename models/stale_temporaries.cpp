#include "models/stale_temporaries.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "core/bounded_file.hpp"
#include "core/log.hpp"

namespace morvane::models {
namespace {

constexpr std::string_view kLogTarget = "morvane_models::stale_temporaries";

// Staging folders are shallow (a bundle's media tree at most); deeper
// nesting is not ours and is left alone.
constexpr int kMaxDepth = 64;

// Exactly `count` (or, with count 0, one or more) digits of `base`, as a
// number that fits 64 bits.
std::optional<std::uint64_t> number(std::string_view text, int base, std::size_t count) {
  if (text.empty() || (count != 0 && text.size() != count) || text.size() > 20) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (digit < 0) return std::nullopt;
    if (value > (UINT64_MAX - static_cast<std::uint64_t>(digit)) / static_cast<std::uint64_t>(base))
      return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
  }
  return value;
}

bool is_lower_hex(std::string_view text, std::size_t count) {
  if (text.size() != count) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// `text` split at '-' into exactly `n` pieces.
std::optional<std::vector<std::string_view>> pieces(std::string_view text, std::size_t n) {
  std::vector<std::string_view> out;
  while (true) {
    const std::size_t dash = text.find('-');
    out.push_back(text.substr(0, dash));
    if (dash == std::string_view::npos) break;
    text.remove_prefix(dash + 1);
  }
  if (out.size() != n) return std::nullopt;
  return out;
}

std::optional<std::uint32_t> as_pid(std::optional<std::uint64_t> value) {
  if (!value || *value == 0 || *value > static_cast<std::uint64_t>(INT_MAX)) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

std::optional<std::uint32_t> decimal_owner(std::string_view rest) {
  const auto parts = pieces(rest, 2);
  if (!parts || !number((*parts)[1], 10, 0)) return std::nullopt;
  return as_pid(number((*parts)[0], 10, 0));
}

enum class Shape : std::uint8_t { File, EmptyFolder, Tree };

std::optional<Shape> expected_shape(std::string_view name, TemporaryKind kind) {
  switch (kind) {
    case TemporaryKind::ProjectSave:
      if (name.starts_with(".morvane-project-tmp-")) return Shape::File;
      if (name.starts_with(".morvane-project-backup-")) return Shape::EmptyFolder;
      return std::nullopt;
    case TemporaryKind::ExportStaging:
    case TemporaryKind::BundleStaging: return Shape::Tree;
  }
  return std::nullopt;
}

// The entry names of an open folder (without "." and "..").
std::optional<std::vector<std::string>> list_names(int dir_fd) {
  const int fd = ::dup(dir_fd);
  if (fd < 0) return std::nullopt;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return std::nullopt;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

// Removes the folder `name` inside `parent_fd` with everything in it. Every
// step works relative to an open folder and with O_NOFOLLOW, so a link
// swapped in anywhere is removed as a link, never followed.
bool remove_tree_at(int parent_fd, const std::string& name, int depth) {
  if (depth > kMaxDepth) return false;
  const UniqueFd folder(::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) return false;
  const int fd = folder.get();
  bool ok = true;
  if (auto names = list_names(fd)) {
    for (const std::string& child : *names) {
      struct stat st{};
      if (::fstatat(fd, child.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        ok = ok && errno == ENOENT;
        continue;
      }
      if (S_ISDIR(st.st_mode)) {
        ok = remove_tree_at(fd, child, depth + 1) && ok;
      } else if (::unlinkat(fd, child.c_str(), 0) != 0 && errno != ENOENT) {
        ok = false;
      }
    }
  } else {
    ok = false;
  }
  return ok && ::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) == 0;
}

bool remove_entry(int dir_fd, const std::string& name, Shape shape) {
  switch (shape) {
    case Shape::File: return ::unlinkat(dir_fd, name.c_str(), 0) == 0;
    case Shape::EmptyFolder: return ::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) == 0;
    case Shape::Tree: return remove_tree_at(dir_fd, name, 0);
  }
  return false;
}

void remove_in(const std::filesystem::path& directory, int dir_fd, TemporaryKind kind,
               std::vector<std::string>& removed) {
  const auto names = list_names(dir_fd);
  if (!names) return;
  for (const std::string& name : *names) {
    const auto owner = temporary_owner(name, kind);
    if (!owner || process_exists(*owner)) continue;
    const auto shape = expected_shape(name, kind);
    struct stat st{};
    if (!shape || ::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const bool right_type = *shape == Shape::File ? S_ISREG(st.st_mode) : S_ISDIR(st.st_mode);
    if (!right_type || st.st_uid != ::geteuid()) continue;
    const std::string path = (directory / name).string();
    if (remove_entry(dir_fd, name, *shape)) {
      log::info(kLogTarget, "removed a temporary left by an interrupted process", log::kv("path", path),
                log::kv("pid", *owner));
      removed.push_back(name);
    } else if (*shape == Shape::EmptyFolder && (errno == ENOTEMPTY || errno == EEXIST)) {
      log::warn(kLogTarget, "a backup left by an interrupted save still holds a project; it is kept",
                log::kv("path", path));
    } else {
      log::warn(kLogTarget, "could not remove a temporary left by an interrupted process", log::kv("path", path),
                log::kv("error", std::string(std::strerror(errno))));
    }
  }
}

}  // namespace

std::optional<std::uint32_t> temporary_owner(std::string_view name, TemporaryKind kind) {
  auto after = [&](std::string_view prefix) -> std::optional<std::string_view> {
    if (!name.starts_with(prefix)) return std::nullopt;
    return name.substr(prefix.size());
  };
  switch (kind) {
    case TemporaryKind::ProjectSave:
      if (auto rest = after(".morvane-project-tmp-")) return decimal_owner(*rest);
      if (auto rest = after(".morvane-project-backup-")) return decimal_owner(*rest);
      return std::nullopt;
    case TemporaryKind::BundleStaging:
      if (auto rest = after(".morvane-bundle-staging-")) return decimal_owner(*rest);
      return std::nullopt;
    case TemporaryKind::ExportStaging: {
      const auto rest = after(".morvane-export-");
      const auto parts = rest ? pieces(*rest, 3) : std::nullopt;
      if (!parts || !is_lower_hex((*parts)[1], 32) || !is_lower_hex((*parts)[2], 16)) return std::nullopt;
      return as_pid(number((*parts)[0], 16, 8));
    }
  }
  return std::nullopt;
}

bool process_exists(std::uint32_t pid) {
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::vector<std::string> remove_stale_temporaries(const std::filesystem::path& directory,
                                                  TemporaryKind kind) noexcept {
  std::vector<std::string> removed;
  try {
    const UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return removed;
    remove_in(directory, fd.get(), kind, removed);
  } catch (...) {
    // Out of memory while listing: the debris stays for another time.
  }
  return removed;
}

}  // namespace morvane::models
