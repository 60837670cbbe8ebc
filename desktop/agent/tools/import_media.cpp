#include "desktop/agent/tools/import_media.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "core/log.hpp"
#include "core/utf8.hpp"
#include "desktop/agent/tools/project_tools.hpp"

namespace morvane::desktop::agent_project {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::agent_project";

using Failure = std::unexpected<std::string>;

constexpr std::string_view kMissing = "project_import_media failed: the requested media file does not exist";
constexpr std::string_view kUninspectable =
    "project_import_media failed: the requested media file could not be safely inspected";
constexpr std::string_view kChangedDuringChecks =
    "project_import_media failed: the requested media file changed during safety checks; not started";
constexpr std::string_view kCancelled = "project_import_media was cancelled before it started";

// The four values (and the file's place) that identify a file, read
// without following a final link.
struct FileStamp {
  std::int64_t created_ns = 0;
  std::int64_t modified_ns = 0;
  std::uint64_t size = 0;
  std::uint32_t mode = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// An errno with its text.
struct OsError {
  int code = 0;
  std::string text() const { return std::strerror(code); }
  bool not_found() const { return code == ENOENT || code == ENOTDIR; }
};

std::int64_t nanoseconds(const struct statx_timestamp& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + static_cast<std::int64_t>(t.tv_nsec);
}

std::expected<FileStamp, OsError> read_stamp(const std::filesystem::path& path) {
  struct statx st {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
    return std::unexpected(OsError{errno});
  FileStamp stamp;
  stamp.created_ns = (st.stx_mask & STATX_BTIME) != 0 ? nanoseconds(st.stx_btime) : 0;
  stamp.modified_ns = nanoseconds(st.stx_mtime);
  stamp.size = st.stx_size;
  stamp.mode = st.stx_mode;
  stamp.device = makedev(st.stx_dev_major, st.stx_dev_minor);
  stamp.inode = st.stx_ino;
  return stamp;
}

std::expected<std::filesystem::path, OsError> canonical_of(const std::filesystem::path& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::unexpected(OsError{errno});
  return std::filesystem::path(resolved.get());
}

std::string io_answer(const OsError& error) { return std::string(error.not_found() ? kMissing : kUninspectable); }

bool shown_as_replacement(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string identity_text(const agent::ImportFileIdentity& id) {
  return fmt::format("{} (created {}, modified {}, size {}, mode {:o}, device {}, inode {})",
                     safe_display_text(id.canonical_path.native(), kImportPathChars), id.created_ns, id.modified_ns,
                     id.size, id.attributes, id.device, id.inode);
}

std::string shown(const std::filesystem::path& path) { return safe_display_text(path.native(), kImportPathChars); }

}  // namespace

std::expected<void, std::string> check_import_path_argument(std::string_view path) {
  const std::size_t chars = count_chars(path);
  if (chars < 1 || chars > kImportPathChars)
    return Failure("project_import_media argument 'path' must contain 1 through 1024 characters");
  if (path.find('\0') != std::string_view::npos)
    return Failure("project_import_media argument 'path' must not contain NUL characters");
  if (path.front() != '/') return Failure("project_import_media argument 'path' must be absolute");
  bool dotted = false;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find_first_of("/\\", start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") dotted = true;
    start = end + 1;
  }
  for (const auto& part : std::filesystem::path(path))
    if (part == "." || part == "..") dotted = true;
  if (dotted) return Failure("project_import_media argument 'path' must not contain '.' or '..' components");
  return {};
}

std::expected<void, std::string> check_import_media_file(const std::filesystem::path& path, std::uint32_t mode) {
  if (S_ISLNK(mode)) {
    log::error(kLogTarget, "agent media import rejected a final symlink or reparse point", log::kv("path", shown(path)));
    return Failure("project_import_media argument 'path' must not name a symbolic link or reparse point");
  }
  // FIFOs, sockets and device nodes would hang or mislead the probe.
  if (!S_ISREG(mode)) {
    log::error(kLogTarget, "agent media import rejected a non-regular file", log::kv("path", shown(path)));
    return Failure("project_import_media argument 'path' must name a regular file");
  }
  return {};
}

std::expected<agent::ImportFileIdentity, std::string> preflight_import_media(const std::filesystem::path& path) {
  const auto inspect_failed = [&](std::string_view event, const std::filesystem::path& at, const OsError& error) {
    log::error(kLogTarget, event, log::kv("path", shown(at)), log::kv("error", error.text()));
    return Failure(io_answer(error));
  };
  auto first = read_stamp(path);
  if (!first) return inspect_failed("agent media import could not inspect requested path", path, first.error());
  if (auto ok = check_import_media_file(path, first->mode); !ok) return Failure(std::move(ok).error());

  auto canonical = canonical_of(path);
  if (!canonical)
    return inspect_failed("agent media import could not canonicalize requested path", path, canonical.error());
  if (!is_valid_utf8(canonical->native())) {
    log::error(kLogTarget, "agent media import canonical path is not valid Unicode", log::kv("path", shown(*canonical)));
    return Failure("project_import_media failed: the resolved media path cannot be safely represented");
  }
  if (count_chars(canonical->native()) > kImportPathChars) {
    log::error(kLogTarget, "agent media import canonical path exceeds its character bound",
               log::kv("path", shown(*canonical)));
    return Failure("project_import_media failed: the resolved media path exceeds the safe length limit");
  }
  auto resolved = read_stamp(*canonical);
  if (!resolved)
    return inspect_failed("agent media import could not inspect canonical path", *canonical, resolved.error());
  if (auto ok = check_import_media_file(*canonical, resolved->mode); !ok) return Failure(std::move(ok).error());
  if (*resolved != *first) {
    log::error(kLogTarget, "agent media import file identity changed during canonicalization",
               log::kv("requested", shown(path)), log::kv("canonical", shown(*canonical)));
    return Failure(std::string(kChangedDuringChecks));
  }

  auto again = read_stamp(path);
  if (!again) return inspect_failed("agent media import could not reinspect requested path", path, again.error());
  if (auto ok = check_import_media_file(path, again->mode); !ok) return Failure(std::move(ok).error());
  if (*again != *first) {
    log::error(kLogTarget, "agent media import file identity changed during preflight", log::kv("path", shown(path)));
    return Failure(std::string(kChangedDuringChecks));
  }
  auto second = canonical_of(path);
  if (!second)
    return inspect_failed("agent media import could not recanonicalize requested path", path, second.error());
  if (*second != *canonical) {
    log::error(kLogTarget, "agent media import canonical path changed during preflight",
               log::kv("first", shown(*canonical)), log::kv("second", shown(*second)));
    return Failure(std::string(kChangedDuringChecks));
  }
  return agent::ImportFileIdentity{std::move(*canonical), first->created_ns, first->modified_ns, first->size,
                                   first->mode,           first->device,     first->inode};
}

std::expected<agent::ImportFileIdentity, std::string> validate_import_request(const json::Value& arguments) {
  auto request = parse_project_tool_args("project_import_media", arguments);
  if (!request) return Failure(std::move(request).error());
  return preflight_import_media(std::get<ImportMedia>(*request).path);
}

std::optional<std::string> check_import_media_path(std::string_view path) {
  if (!is_valid_utf8(path) || !check_import_path_argument(path)) return std::nullopt;
  return safe_display_text(path, kImportPathChars);
}

std::string safe_display_text(std::string_view text, std::size_t count) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t taken = 0; taken < count && at < text.size(); ++taken) {
    const char32_t cp = next_char(text, at);
    append_utf8(out, shown_as_replacement(cp) ? kReplacementCharacter : cp);
  }
  return out;
}

std::string safe_display_name(std::string_view text, std::size_t count) {
  std::string out;
  out.reserve(std::min(count, (text.size() + 3) / 4));
  out += safe_display_text(text, count);
  return out;
}

std::string import_rpc_failure_message(std::string_view error) {
  log::error(kLogTarget, "agent media import RPC failed", log::kv("error", error));
  const auto has = [&](std::string_view part) { return error.find(part) != std::string_view::npos; };
  if (has("outcome unknown") || has("outcome uncertain/partially committed") || has("import succeeded"))
    return "project_import_media was dispatched, but the editor did not confirm its result; outcome unknown: media "
           "may have been imported";
  if (has("cancelled before worker claim; not started")) return std::string(kCancelled);
  if (has("preview worker is not running; not started") || has("preview worker stopped before replying; not started") ||
      has("timed out before worker claim; not started"))
    return "project_import_media failed before the editor started it";
  return "project_import_media failed: the media file could not be imported";
}

std::expected<ai::ToolOutput, std::string> run_import_media(std::string_view path,
                                                            preview_worker::PreviewWorkerHandle* worker,
                                                            const RequestClock& clock,
                                                            const std::optional<agent::ImportFileIdentity>& approved,
                                                            const ai::CancelFlag& cancel) {
  if (cancel.load()) return Failure(std::string(kCancelled));
  auto identity = preflight_import_media(path);
  if (!identity) return Failure(std::move(identity).error());
  if (approved && *approved != *identity) {
    log::error(kLogTarget, "agent media import path or file identity changed after approval",
               log::kv("approved", identity_text(*approved)), log::kv("resolved", identity_text(*identity)));
    return Failure("project_import_media failed: the media file changed after approval; not started");
  }
  if (cancel.load()) return Failure(std::string(kCancelled));
  if (worker == nullptr) return Failure("project_import_media failed: the editor worker is unavailable; not started");

  auto imported = request_import_media(*worker, identity->canonical_path, cancel, clock);
  if (!imported) return Failure(import_rpc_failure_message(imported.error()));

  const std::filesystem::path& acknowledged = imported->path;
  auto confirmed = preflight_import_media(acknowledged);
  if (!confirmed) {
    log::error(kLogTarget, "agent media import could not verify the acknowledged source path",
               log::kv("acknowledged", shown(acknowledged)), log::kv("error", confirmed.error()));
    return Failure("project_import_media could not verify the acknowledged source file; media may have been imported");
  }
  const std::uint64_t media_id = imported->media.id.value;
  if (*confirmed != *identity) {
    log::error(kLogTarget, "agent media import acknowledged a different source path or file identity",
               log::kv("approved", identity_text(*identity)), log::kv("acknowledged", identity_text(*confirmed)),
               log::kv("media_id", media_id));
    return Failure("project_import_media acknowledged a different source file; media may have been imported");
  }
  if (media_id == 0) {
    log::error(kLogTarget, "agent media import acknowledged an invalid zero media id");
    return Failure("project_import_media returned an invalid media identity; media may have been imported");
  }
  // filename() of "/", "x/." or "x/.." is "", "." or "..": none of them names a file.
  const std::string name = confirmed->canonical_path.filename().native();
  std::string filename;
  if (!name.empty() && name != "." && name != ".." && is_valid_utf8(name)) filename = safe_display_name(name, kNameChars);
  if (filename.empty()) {
    log::error(kLogTarget, "agent media import source has no safe display filename",
               log::kv("acknowledged", shown(acknowledged)));
    return Failure("project_import_media could not produce a safe filename; media may have been imported");
  }
  json::Value object = {{"filename", filename}, {"media_id", media_id}, {"status", "ok"}};
  auto text = project_tool_response("project_import_media", object);
  if (!text) return Failure(std::move(text).error());
  return ai::ToolOutput{std::move(*text), {}};
}

}  // namespace morvane::desktop::agent_project
