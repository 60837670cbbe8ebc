// Feeds arbitrary bytes to the text preset pack reader. A pack it accepts is
// valid JSON to nlohmann as well, and every preset written back as an object
// reads back unchanged; a refusal always carries its position.

#include <cstddef>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "fuzz/fuzz_support.hpp"
// The reader alone, without the rest of the desktop library.
#include "desktop/text_presets/pack.cpp"  // NOLINT(bugprone-suspicious-include)

namespace {

using morvane::desktop::text_presets::TextPreset;

void append_text(std::string& out, std::string_view key, const std::string& value) {
  out += fmt::format(",\"{}\":", key);
  morvane::json::append_quoted(out, value);
}

void append_optional(std::string& out, std::string_view key, const std::optional<std::string>& value) {
  if (value) append_text(out, key, *value);
  else out += fmt::format(",\"{}\":null", key);
}

std::string written(const TextPreset& p) {
  std::string out = "{\"id\":";
  morvane::json::append_quoted(out, p.id);
  append_text(out, "name", p.name);
  append_text(out, "category", p.category);
  append_text(out, "font_family", p.font_family);
  out += fmt::format(",\"font_size\":{}", static_cast<double>(p.font_size));
  out += fmt::format(",\"fill\":[{},{},{},{}]", p.fill[0], p.fill[1], p.fill[2], p.fill[3]);
  append_optional(out, "animation_in", p.animation_in);
  append_optional(out, "animation_out", p.animation_out);
  append_optional(out, "animation_combo", p.animation_combo);
  append_text(out, "sample_text", p.sample_text);
  return out + "}";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using morvane::fuzz::check;
  namespace presets = morvane::desktop::text_presets;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto pack = presets::read_text_preset_catalog(text);
  if (!pack) {
    check(pack.error().find(" at line ") != std::string::npos);
    return 0;
  }
  check(nlohmann::json::accept(text));
  for (const TextPreset& preset : pack->presets) {
    if (!std::isfinite(preset.font_size)) continue;
    auto back = presets::read_text_preset_catalog("{\"presets\":[" + written(preset) + "]}");
    check(back.has_value() && back->presets.size() == 1 && back->presets[0] == preset);
  }
  return 0;
}
