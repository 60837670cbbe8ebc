#pragma once
// The per-user settings file, `~/.morvane/config.toml`.
//
// `Settings` is a plain record with its defaults. `load_settings` is tolerant:
// a value of the wrong type or an unknown text keeps its default, and only an
// unreadable or unparsable file fails. `save_settings` edits the existing file
// in place through `TomlSplicer`, so comments, layout and every key it does not
// manage keep their bytes, and installs the result with `write_config_atomic`
// (settings/config_write.hpp).
//
// The file may hold API keys: no error text carries any of its content, and
// the file is created readable by its owner only.
//
// Stateless; every function may run on any thread.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "models/file_ops.hpp"

namespace morvane::settings {

enum class ApiProtocol : std::uint8_t { ChatCompletions = 0, Responses = 1 };
enum class SummaryMode : std::uint8_t { Auto = 0, Off = 1 };
enum class Autonomy : std::uint8_t { Ask = 0, Full = 1 };
enum class Theme : std::uint8_t { Default = 0, Amber = 1, DarkBlue = 2 };

struct AiSettings {
  std::string base_url;
  std::string model;
  std::optional<std::string> api_key;
  std::optional<std::string> api_key_env;
  ApiProtocol api_protocol = ApiProtocol::ChatCompletions;
  SummaryMode reasoning_summary = SummaryMode::Auto;
  bool use_account = false;
  Autonomy autonomy = Autonomy::Ask;
  friend bool operator==(const AiSettings&, const AiSettings&) = default;
};

struct AccountSettings {
  std::string base_url;
  std::string auth_base_url;
  friend bool operator==(const AccountSettings&, const AccountSettings&) = default;
};

inline constexpr std::uint64_t default_download_quota_mib = 2048;
inline constexpr std::uint64_t min_download_quota_mib = 1;
inline constexpr std::uint64_t max_download_quota_mib = 1048576;

// The keys of [storage.paths], in cache-id order (caches 4 to 11).
inline constexpr std::array<std::string_view, 8> storage_path_keys = {
    "proxies", "analysis", "ai_models", "download", "catalog", "luts", "lottie", "templates"};

struct StorageSettings {
  std::optional<std::filesystem::path> root;
  std::array<std::optional<std::filesystem::path>, 8> paths;  // by `storage_path_keys`
  std::uint64_t download_quota_mib = default_download_quota_mib;
  friend bool operator==(const StorageSettings&, const StorageSettings&) = default;
};

struct ProviderKeySettings {
  std::optional<std::string> api_key;
  std::optional<std::string> api_key_env;
  friend bool operator==(const ProviderKeySettings&, const ProviderKeySettings&) = default;
};

struct Settings {
  AiSettings ai;
  AccountSettings account;
  StorageSettings storage;
  std::map<std::string, ProviderKeySettings> providers;  // ordered by the names' bytes
  Theme theme = Theme::DarkBlue;
  friend bool operator==(const Settings&, const Settings&) = default;
};

// `$HOME` (else the temporary folder) / .morvane / config.toml.
std::filesystem::path settings_file_path();
// `$HOME` (else the temporary folder) / .morvane / agent.
std::filesystem::path agent_data_dir();

// A settings path is absolute when it starts with "/".
bool is_absolute_setting_path(std::string_view path);

std::expected<Settings, std::string> load_settings(const std::filesystem::path& path);

// Loads settings from text already read; `path` only names the file in errors.
std::expected<Settings, std::string> settings_from_text(const std::filesystem::path& path, std::string_view text);

// The text `save_settings` would write: `existing` is the file's current text,
// or none when there is no file. Checks the values and that the result parses.
std::expected<std::string, std::string> render_settings(const std::filesystem::path& path,
                                                        const std::optional<std::string>& existing,
                                                        const Settings& settings);

std::expected<void, std::string> save_settings(const std::filesystem::path& path, const Settings& settings,
                                               models::FileOps& ops = models::posix_file_ops());

bool ai_provider_configured(const AiSettings& ai);
std::optional<ProviderKeySettings> find_provider_settings(const Settings& settings, std::string_view name);
std::optional<std::string> resolve_provider_api_key(const ProviderKeySettings& keys);
bool download_quota_valid(std::uint64_t mib);

}  // namespace morvane::settings
