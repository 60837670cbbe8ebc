#include "settings/settings.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "core/utf8.hpp"
#include "core/white_space.hpp"
#include "settings/config_write.hpp"
#include "settings/toml_splice.hpp"

namespace morvane::settings {
namespace {

using models::IoError;

std::string shown(const std::filesystem::path& path) { return path.string(); }

std::filesystem::path profile_folder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return home;
  std::error_code ec;
  auto temp = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : temp;
}

// The file's text: none when it does not exist. Never blocks on a FIFO.
std::expected<std::optional<std::string>, std::string> read_text(const std::filesystem::path& path) {
  auto failed = [&](const IoError& error) {
    return std::unexpected(fmt::format("could not read {}: {}", shown(path), error.message()));
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const IoError error = IoError::from_errno(errno);
    if (error.kind == models::IoErrorKind::NotFound) return std::nullopt;
    return failed(error);
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    const IoError error = IoError::from_errno(errno);
    ::close(fd);
    return failed(error);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(fmt::format("could not read {}: not a regular file", shown(path)));
  }
  std::string text;
  char buffer[16384];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const IoError error = IoError::from_errno(errno);
      ::close(fd);
      return failed(error);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!is_valid_utf8(text))
    return std::unexpected(fmt::format("could not read {}: stream did not contain valid UTF-8", shown(path)));
  return text;
}

// toml++ quotes what it saw in some descriptions; the file may hold keys, so
// an error keeps only the reader's own words.
std::string safe_description(std::string_view description) {
  if (const auto saw = description.find(", saw"); saw != std::string_view::npos) description = description.substr(0, saw);
  std::string out;
  std::size_t i = 0;
  while (i < description.size()) {
    const char c = description[i];
    if (c != '\'') {
      out += c;
      ++i;
      continue;
    }
    const auto close = description.find('\'', i + 1);
    if (close == std::string_view::npos) break;
    const std::string_view inner = description.substr(i + 1, close - i - 1);
    const bool syntax = inner.size() == 1 && std::string_view("[]{}=.,:-0xXT").find(inner[0]) != std::string_view::npos;
    out += syntax ? fmt::format("'{}'", inner) : std::string("'…'");
    i = close + 1;
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == ':')) out.pop_back();
  return out;
}

const toml::table* standard_table(const toml::table& parent, std::string_view key) {
  const toml::node* node = parent.get(key);
  if (node == nullptr || !node->is_table() || node->as_table()->is_inline()) return nullptr;
  return node->as_table();
}

std::optional<std::string> string_at(const toml::table* table, std::string_view key) {
  if (table == nullptr) return std::nullopt;
  const toml::node* node = table->get(key);
  if (node == nullptr || !node->is_string()) return std::nullopt;
  return *node->value<std::string>();
}

std::optional<std::filesystem::path> storage_path_at(const toml::table* table, std::string_view key) {
  auto text = string_at(table, key);
  if (!text || is_blank(*text) || !is_absolute_setting_path(*text)) return std::nullopt;
  return std::filesystem::path(*text);
}

TomlScalar text_value(std::string_view s) { return std::string(s); }

std::string_view theme_text(Theme theme) {
  switch (theme) {
    case Theme::Default: return "default";
    case Theme::Amber: return "amber";
    case Theme::DarkBlue: return "dark-blue";
  }
  return "dark-blue";
}

// Every edit of the splicer re-reads the document; a failure there means our
// own edit went wrong, which the final validation reports.
struct Editor {
  TomlSplicer& doc;
  bool ok = true;
  void run(std::expected<void, std::string> step) { ok = ok && step.has_value(); }
  void set(const TomlPath& table, std::string_view key, const TomlScalar& value, bool rewrite = false) {
    if (ok) run(doc.set(table, key, value, rewrite));
  }
  void set_or_remove(const TomlPath& table, std::string_view key, const std::optional<TomlScalar>& value) {
    if (!ok) return;
    if (value) {
      run(doc.set(table, key, *value));
    } else {
      TomlPath full = table;
      full.emplace_back(key);
      run(doc.remove(full));
    }
  }
  void ensure(const TomlPath& table) {
    if (ok) run(doc.ensure_table(table));
  }
  void remove(const TomlPath& path) {
    if (ok) run(doc.remove(path));
  }
  void remove_if_empty(const TomlPath& path) {
    if (ok) run(doc.remove_if_empty(path));
  }
};

std::optional<TomlScalar> optional_text(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return TomlScalar(*s);
}

std::optional<TomlScalar> optional_path(const std::optional<std::filesystem::path>& p) {
  if (!p) return std::nullopt;
  return TomlScalar(p->string());
}

void edit_document(Editor& e, const Settings& s) {
  const TomlPath ai{"ai"};
  e.ensure(ai);
  e.set(ai, "base_url", text_value(s.ai.base_url));
  e.set(ai, "model", text_value(s.ai.model));
  e.set_or_remove(ai, "api_protocol",
                  s.ai.api_protocol == ApiProtocol::Responses ? std::optional(text_value("responses")) : std::nullopt);
  e.set_or_remove(ai, "reasoning_summary",
                  s.ai.reasoning_summary == SummaryMode::Off ? std::optional(text_value("off")) : std::nullopt);
  e.set_or_remove(ai, "api_key", optional_text(s.ai.api_key));
  e.set_or_remove(ai, "api_key_env", optional_text(s.ai.api_key_env));
  if (s.ai.use_account) {
    e.set(ai, "use_account", true, /*rewrite=*/true);
  } else {
    e.remove({"ai", "use_account"});
  }
  e.set_or_remove(ai, "autonomy",
                  s.ai.autonomy == Autonomy::Full ? std::optional(text_value("full")) : std::nullopt);

  e.ensure({"appearance"});
  e.set({"appearance"}, "theme", text_value(theme_text(s.theme)));

  const StorageSettings& st = s.storage;
  const bool any_override = std::any_of(st.paths.begin(), st.paths.end(), [](const auto& p) { return p.has_value(); });
  const TomlPath storage{"storage"};
  const TomlPath paths{"storage", "paths"};
  if (st.root || st.download_quota_mib != default_download_quota_mib || any_override) e.ensure(storage);
  if (e.doc.is_standard_table(storage)) {
    e.set_or_remove(storage, "root", optional_path(st.root));
    if (st.download_quota_mib == default_download_quota_mib) {
      e.remove({"storage", "download_quota_mib"});
    } else {
      e.set(storage, "download_quota_mib", static_cast<std::int64_t>(st.download_quota_mib));
    }
    if (any_override) e.ensure(paths);
    if (e.doc.is_standard_table(paths)) {
      for (std::size_t i = 0; i < storage_path_keys.size(); ++i)
        e.set_or_remove(paths, storage_path_keys[i], optional_path(st.paths[i]));
      e.remove_if_empty(paths);
    }
    e.remove_if_empty(storage);
  }

  const TomlPath providers{"providers"};
  for (const auto& [name, keys] : s.providers) {
    const TomlPath table{"providers", name};
    e.ensure(providers);
    e.ensure(table);
    e.set_or_remove(table, "api_key", optional_text(keys.api_key));
    e.set_or_remove(table, "api_key_env", optional_text(keys.api_key_env));
  }
  if (e.ok && e.doc.is_standard_table(providers)) {
    std::vector<std::string> stale;
    for (const auto& [key, node] : *e.doc.find(providers)->as_table()) {
      if (node.is_table() && !s.providers.contains(std::string(key.str()))) stale.emplace_back(key.str());
    }
    for (const auto& name : stale) e.remove({"providers", name});
    e.remove_if_empty(providers);
  }

  const TomlPath account{"account"};
  for (const auto& [key, value] : {std::pair<std::string_view, const std::string*>{"base_url", &s.account.base_url},
                                   {"auth_base_url", &s.account.auth_base_url}}) {
    if (!value->empty()) {
      e.ensure(account);
      e.set(account, key, text_value(*value));
    } else if (e.doc.find(account) != nullptr) {
      e.remove({"account", std::string(key)});
    }
  }
  e.remove_if_empty(account);
}

}  // namespace

std::filesystem::path settings_file_path() { return profile_folder() / ".morvane" / "config.toml"; }

std::filesystem::path agent_data_dir() { return profile_folder() / ".morvane" / "agent"; }

bool is_absolute_setting_path(std::string_view path) { return path.starts_with('/'); }

std::expected<Settings, std::string> settings_from_text(const std::filesystem::path& path, std::string_view text) {
  toml::table doc;
  try {
    doc = toml::parse(text);
  } catch (const toml::parse_error& error) {
    return std::unexpected(fmt::format("could not parse {}: {} at line {} column {}", shown(path),
                                       safe_description(error.description()), error.source().begin.line,
                                       error.source().begin.column));
  }

  Settings s;
  if (const toml::table* ai = standard_table(doc, "ai")) {
    if (auto v = string_at(ai, "base_url")) s.ai.base_url = *v;
    if (auto v = string_at(ai, "model")) s.ai.model = *v;
    if (auto v = string_at(ai, "api_protocol"); v && (*v == "response" || *v == "responses"))
      s.ai.api_protocol = ApiProtocol::Responses;
    if (auto v = string_at(ai, "reasoning_summary"); v && (*v == "off" || *v == "none"))
      s.ai.reasoning_summary = SummaryMode::Off;
    s.ai.api_key = string_at(ai, "api_key");
    s.ai.api_key_env = string_at(ai, "api_key_env");
    if (const toml::node* v = ai->get("use_account"); v != nullptr && v->is_boolean()) s.ai.use_account = *v->value<bool>();
    if (auto v = string_at(ai, "autonomy"); v && *v == "full") s.ai.autonomy = Autonomy::Full;
  }
  if (auto theme = string_at(standard_table(doc, "appearance"), "theme")) {
    if (*theme == "default") s.theme = Theme::Default;
    if (*theme == "amber") s.theme = Theme::Amber;
  }
  if (const toml::table* storage = standard_table(doc, "storage")) {
    s.storage.root = storage_path_at(storage, "root");
    if (const toml::node* q = storage->get("download_quota_mib"); q != nullptr && q->is_integer()) {
      const std::int64_t mib = *q->value<std::int64_t>();
      if (mib >= 1 && download_quota_valid(static_cast<std::uint64_t>(mib)))
        s.storage.download_quota_mib = static_cast<std::uint64_t>(mib);
    }
    if (const toml::table* paths = standard_table(*storage, "paths")) {
      for (std::size_t i = 0; i < storage_path_keys.size(); ++i)
        s.storage.paths[i] = storage_path_at(paths, storage_path_keys[i]);
    }
  }
  if (const toml::table* providers = standard_table(doc, "providers")) {
    for (const auto& [name, node] : *providers) {
      const toml::table* table = node.as_table();
      if (table == nullptr || table->is_inline()) continue;
      s.providers[std::string(name.str())] = ProviderKeySettings{string_at(table, "api_key"), string_at(table, "api_key_env")};
    }
  }
  if (const toml::table* account = standard_table(doc, "account")) {
    if (auto v = string_at(account, "base_url")) s.account.base_url = *v;
    if (auto v = string_at(account, "auth_base_url")) s.account.auth_base_url = *v;
  }
  return s;
}

std::expected<Settings, std::string> load_settings(const std::filesystem::path& path) {
  auto text = read_text(path);
  if (!text) return std::unexpected(std::move(text).error());
  if (!*text) return Settings{};
  return settings_from_text(path, **text);
}

std::expected<std::string, std::string> render_settings(const std::filesystem::path& path,
                                                        const std::optional<std::string>& existing,
                                                        const Settings& settings) {
  auto opened = TomlSplicer::open(existing.value_or(std::string()));
  if (!opened)
    return std::unexpected(fmt::format("could not parse {}: the existing configuration is malformed", shown(path)));
  if (!download_quota_valid(settings.storage.download_quota_mib))
    return std::unexpected(fmt::format("storage.download_quota_mib must be between {} and {} MiB",
                                       min_download_quota_mib, max_download_quota_mib));
  auto check_path = [](const std::optional<std::filesystem::path>& p,
                       std::string_view label) -> std::expected<void, std::string> {
    if (!p) return {};
    if (!is_absolute_setting_path(p->native()))
      return std::unexpected(fmt::format("storage.{} must be an absolute path", label));
    if (!is_valid_utf8(p->native()))
      return std::unexpected(fmt::format("storage.{} is not valid UTF-8 and cannot be written to TOML", label));
    return {};
  };
  if (auto ok = check_path(settings.storage.root, "root"); !ok) return std::unexpected(ok.error());
  for (std::size_t i = 0; i < storage_path_keys.size(); ++i) {
    if (auto ok = check_path(settings.storage.paths[i], fmt::format("paths.{}", storage_path_keys[i])); !ok)
      return std::unexpected(ok.error());
  }

  Editor editor{*opened};
  edit_document(editor, settings);
  const std::string& text = opened->text();
  bool valid = editor.ok;
  if (valid) {
    try {
      (void)toml::parse(text);
    } catch (const toml::parse_error&) {
      valid = false;
    }
  }
  if (!valid) return std::unexpected(fmt::format("could not validate generated configuration for {}", shown(path)));
  return text;
}

std::expected<void, std::string> save_settings(const std::filesystem::path& path, const Settings& settings,
                                               models::FileOps& ops) {
  auto existing = read_text(path);
  if (!existing) return std::unexpected(std::move(existing).error());
  auto text = render_settings(path, *existing, settings);
  if (!text) return std::unexpected(std::move(text).error());
  return write_config_atomic(path, *text, ops);
}

bool ai_provider_configured(const AiSettings& ai) {
  return ai.use_account || (!is_blank(ai.base_url) && !is_blank(ai.model));
}

std::optional<ProviderKeySettings> find_provider_settings(const Settings& settings, std::string_view name) {
  const auto it = settings.providers.find(std::string(name));
  if (it == settings.providers.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> resolve_provider_api_key(const ProviderKeySettings& keys) {
  if (keys.api_key && !is_blank(*keys.api_key)) return keys.api_key;
  if (!keys.api_key_env || is_blank(*keys.api_key_env)) return std::nullopt;
  const char* value = std::getenv(keys.api_key_env->c_str());
  if (value == nullptr || value[0] == '\0' || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

bool download_quota_valid(std::uint64_t mib) {
  return mib >= min_download_quota_mib && mib <= max_download_quota_mib;
}

}  // namespace morvane::settings
