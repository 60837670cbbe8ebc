// Feeds arbitrary text to the settings loader and the format-preserving
// saver. A text that loads is saved with every managed value changed: the
// result must parse, load back as exactly the values saved, leave every table
// the saver does not manage equal, and a second save must change no byte.
// A text that does not load must be refused by the saver too.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <toml++/toml.h>

#include "fuzz/fuzz_support.hpp"
#include "settings/settings.hpp"

namespace {

namespace settings = morvane::settings;
using morvane::fuzz::check;

settings::Settings every_value_changed(const settings::Settings& loaded, std::uint8_t seed) {
  settings::Settings s = loaded;
  s.ai.base_url = "http://x/\"q\"\\" + std::to_string(seed);
  s.ai.model = seed % 2 ? "" : "m\n\t";
  s.ai.api_key = seed % 3 ? std::optional<std::string>("k") : std::nullopt;
  s.ai.api_key_env = seed % 5 ? std::nullopt : std::optional<std::string>("ENV");
  s.ai.api_protocol = seed % 2 ? settings::ApiProtocol::Responses : settings::ApiProtocol::ChatCompletions;
  s.ai.reasoning_summary = seed % 3 ? settings::SummaryMode::Off : settings::SummaryMode::Auto;
  s.ai.use_account = seed % 4 == 0;
  s.ai.autonomy = seed % 2 ? settings::Autonomy::Ask : settings::Autonomy::Full;
  s.theme = static_cast<settings::Theme>(seed % 3);
  s.storage.download_quota_mib = seed % 2 ? 2048 : 1 + seed;
  s.storage.root = seed % 3 ? std::optional<std::filesystem::path>("/root " + std::to_string(seed)) : std::nullopt;
  for (std::size_t i = 0; i < s.storage.paths.size(); ++i)
    s.storage.paths[i] = (seed >> (i % 8)) & 1 ? std::optional<std::filesystem::path>("/p/" + std::to_string(i))
                                               : std::nullopt;
  s.providers.clear();
  if (seed & 1) s.providers["fal"] = {"key", std::nullopt};
  if (seed & 2) s.providers["a b"] = {std::nullopt, "E"};
  s.account.base_url = seed % 2 ? "https://a" : "";
  s.account.auth_base_url = seed % 3 ? "" : "https://b";
  return s;
}

// The documents with the managed tables taken out.
bool unmanaged_equal(toml::table a, toml::table b) {
  for (std::string_view managed : {"ai", "appearance", "storage", "providers", "account"}) {
    a.erase(managed);
    b.erase(managed);
  }
  return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t seed = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::filesystem::path path = "/fuzz/config.toml";

  auto loaded = settings::settings_from_text(path, text);
  const auto wanted = every_value_changed(loaded.value_or(settings::Settings{}), seed);
  auto saved = settings::render_settings(path, text, wanted);
  if (!loaded) {
    check(!saved);
    return 0;
  }
  if (!saved) {
    check(!saved.error().empty());
    return 0;
  }
  auto reloaded = settings::settings_from_text(path, *saved);
  check(reloaded.has_value());
  check(*reloaded == wanted);
  check(unmanaged_equal(toml::parse(text), toml::parse(*saved)));
  auto again = settings::render_settings(path, *saved, wanted);
  check(again.has_value() && *again == *saved);
  return 0;
}
