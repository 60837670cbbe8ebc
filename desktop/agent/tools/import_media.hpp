#pragma once
// `project_import_media`: makes sure the file the worker finally imports is
// the file the user approved. The requested path resolves to one canonical
// regular file whose identity (canonical path, birth and modification
// times, size, mode, device and inode) is taken before approval, again when
// the call runs, and once more on the path the worker acknowledges.
//
// Linux forms: metadata never follows a final link (statx with
// AT_SYMLINK_NOFOLLOW); the canonical path is realpath's; `created` is the
// birth time, 0 where the file system keeps none.
//
// Runs on the assistant's thread; the file may change at any moment, which
// the repeated reads narrow down and the final check detects.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ai/tool_host.hpp"
#include "core/json.hpp"
#include "desktop/agent/tool_host.hpp"
#include "desktop/agent/tools/project.hpp"
#include "desktop/preview_worker/handle.hpp"

namespace morvane::desktop::agent_project {

inline constexpr std::size_t kImportPathChars = 1024;

// The path argument's own checks (length, NUL, absolute, no '.' or '..').
std::expected<void, std::string> check_import_path_argument(std::string_view path);

// Only a regular file passes; `mode` is the file's st_mode.
std::expected<void, std::string> check_import_media_file(const std::filesystem::path& path, std::uint32_t mode);

std::expected<agent::ImportFileIdentity, std::string> preflight_import_media(const std::filesystem::path& path);

// Parses the arguments as project_import_media's, then runs the preflight.
std::expected<agent::ImportFileIdentity, std::string> validate_import_request(const json::Value& arguments);

// The approval prompt's display form of a path, or none when the path fails
// the argument checks.
std::optional<std::string> check_import_media_path(std::string_view path);

// At most `count` characters with controls, bidirectional marks and line
// separators shown as U+FFFD; bytes that are not UTF-8 also become U+FFFD.
std::string safe_display_text(std::string_view text, std::size_t count);
std::string safe_display_name(std::string_view text, std::size_t count);

// Logs the import request's failure and says how far it got.
std::string import_rpc_failure_message(std::string_view error);

// The ImportMedia arm of `execute_project_tool`.
std::expected<ai::ToolOutput, std::string> run_import_media(std::string_view path,
                                                            preview_worker::PreviewWorkerHandle* worker,
                                                            const RequestClock& clock,
                                                            const std::optional<agent::ImportFileIdentity>& approved,
                                                            const ai::CancelFlag& cancel);

}  // namespace morvane::desktop::agent_project
