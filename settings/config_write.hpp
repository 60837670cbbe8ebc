#pragma once
// Installing a new settings text over `config.toml` without ever leaving a
// partial file: the text goes to a temporary sibling (created 0600, so keys in
// it are never readable by others), is synced, takes the old file's
// permissions and replaces the file with one rename. When that rename fails
// the old file is moved to a backup name first and restored if the new one
// still cannot be put in place. Every step goes through `models::FileOps`.
//
// Sibling names are ".<name>.morvane-<purpose>-<pid>-<n>", n from one atomic
// process-wide counter, so they never collide within the process or across
// processes. Any thread may call these.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "models/file_ops.hpp"

namespace morvane::settings {

std::expected<std::filesystem::path, std::string> unique_sibling_path(const std::filesystem::path& path,
                                                                      std::string_view purpose,
                                                                      models::FileOps& ops);

std::expected<void, std::string> write_config_atomic(const std::filesystem::path& path, std::string_view text,
                                                     models::FileOps& ops);

}  // namespace morvane::settings
