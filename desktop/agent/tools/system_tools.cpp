#include "desktop/agent/tools/system_tools.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "desktop/agent/tools/system.hpp"

namespace morvane::desktop::agent_system_tools {

namespace {

using Failure = std::unexpected<std::string>;

constexpr std::array<std::string_view, 5> kNames = {"system_reveal", "system_open_external", "system_cache_list",
                                                   "system_cache_clear", "system_cache_relocate"};

json::Value object_schema(json::Value properties, json::Value required) {
  json::Value schema = json::Value::object();
  schema["type"] = "object";
  schema["additionalProperties"] = false;
  schema["properties"] = std::move(properties);
  schema["required"] = std::move(required);
  return schema;
}

json::Value string_property(std::string_view description) {
  return {{"type", "string"}, {"minLength", 1}, {"description", std::string(description)}};
}

json::Value cache_ids(bool disk_only) {
  json::Value out = json::Value::array();
  for (const storage::CacheDescriptor& d : storage::CACHE_DESCRIPTORS)
    if (!disk_only || d.tier == storage::CacheTier::Disk) out.push_back(std::string(d.id_text));
  return out;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool blank(std::string_view text) { return std::all_of(text.begin(), text.end(), is_space); }

// U+0000..U+001F, U+007F..U+009F (the latter as C2 80..C2 9F).
bool has_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// The single string argument `key` of a tool that takes only it.
std::expected<std::string, std::string> single_string(std::string_view tool, const json::Value& arguments,
                                                      std::string_view key) {
  for (const auto& [name, value] : arguments.items())
    if (name != key) return Failure(fmt::format("{} has unknown argument '{}'", tool, name));
  return [&]() -> std::expected<std::string, std::string> {
    const auto found = arguments.find(std::string(key));
    if (found == arguments.end()) return Failure(fmt::format("{} is missing required argument '{}'", tool, key));
    if (!found->is_string()) return Failure(fmt::format("{} argument '{}' must be a string", tool, key));
    std::string text = found->get<std::string>();
    if (blank(text)) return Failure(fmt::format("{} argument '{}' must not be empty", tool, key));
    return text;
  }();
}

// A present string member that is not blank after trimming.
std::expected<std::string, std::string> required_string(std::string_view tool, const json::Value& arguments,
                                                        std::string_view key) {
  const auto found = arguments.find(std::string(key));
  if (found == arguments.end()) return Failure(fmt::format("{} is missing required argument '{}'", tool, key));
  if (!found->is_string()) return Failure(fmt::format("{} argument '{}' must be a string", tool, key));
  std::string text = found->get<std::string>();
  if (blank(text)) return Failure(fmt::format("{} argument '{}' must not be empty", tool, key));
  return text;
}

std::expected<SystemToolRequest, std::string> check_relocate(const json::Value& arguments) {
  constexpr std::string_view tool = "system_cache_relocate";
  for (const auto& [name, value] : arguments.items())
    if (name != "cache_id" && name != "destination") return Failure("system_cache_relocate has an unknown argument");
  auto id_text = required_string(tool, arguments, "cache_id");
  if (!id_text) return Failure(std::move(id_text).error());
  const auto id = storage::parse_cache_id(*id_text);
  const storage::CacheDescriptor* descriptor = id ? storage::cache_descriptor(*id) : nullptr;
  if (!descriptor || descriptor->tier != storage::CacheTier::Disk)
    return Failure("system_cache_relocate argument 'cache_id' is unknown");
  auto destination = required_string(tool, arguments, "destination");
  if (!destination) return Failure(std::move(destination).error());
  if (agent_system::contains_nul_byte(*destination) || has_control(*destination))
    return Failure("system_cache_relocate argument 'destination' is malformed");
  if (agent_system::has_dot_path_piece(*destination))
    return Failure("system_cache_relocate argument 'destination' must not contain dot or parent traversal");
  const std::filesystem::path path(*destination);
  if (!path.is_absolute()) return Failure("system_cache_relocate argument 'destination' must be absolute");
  if (path.relative_path().empty() || path.parent_path() == path)
    return Failure("system_cache_relocate argument 'destination' cannot be a filesystem root");
  return CacheRelocate{*id, std::move(*destination)};
}

std::expected<json::Value, std::string> run_request(const SystemToolContext& context, const SystemToolRequest& request,
                                                    const ai::CancelFlag& cancel) {
  external_open::Launcher& launcher = context.launcher ? *context.launcher : *external_open::system_launcher();
  if (const auto* reveal = std::get_if<Reveal>(&request)) {
    if (auto opened = external_open::open_external(launcher, reveal->path); !opened)
      return Failure(std::move(opened).error());
    return json::Value{{"action", "reveal"}, {"path", reveal->path}, {"status", "requested"}};
  }
  if (const auto* open = std::get_if<OpenExternal>(&request)) {
    if (auto opened = external_open::open_external_target(launcher, open->target); !opened)
      return Failure(std::move(opened).error());
    return json::Value{{"action", "open-external"},
                       {"status", "requested"},
                       {"target", external_open::external_target_text(open->target)}};
  }
  if (!context.registry) return Failure("cache registry is unavailable");
  const cache_registry::CacheRegistry& registry = *context.registry;
  if (std::holds_alternative<CacheList>(request)) {
    auto caches = registry.list_caches(cancel);
    if (!caches) return Failure(std::move(caches).error());
    std::vector<agent_host_json::CacheEntry> entries;
    entries.reserve(caches->size());
    for (const auto& usage : *caches) entries.push_back(cache_entry_from_usage(usage));
    auto listed = agent_host_json::cache_list_to_json(entries);
    if (!listed) return Failure(std::move(listed).error());
    return json::Value{{"caches", std::move(*listed)}};
  }
  if (const auto* clear = std::get_if<CacheClear>(&request)) {
    auto cleared = registry.clear_cache(clear->cache_id, cancel);
    if (!cleared) return Failure(std::move(cleared).error());
    agent_host_json::CacheClearOutcome outcome{cleared->cache_id, cleared->purge.removed_bytes,
                                               cleared->purge.removed_entries, cleared->purge.removed_files,
                                               std::nullopt};
    if (cleared->snapshot) outcome.cache = cache_entry_from_usage(*cleared->snapshot);
    return agent_host_json::cache_clear_result_to_json(outcome);
  }
  const auto& relocate = std::get<CacheRelocate>(request);
  auto moved = registry.relocate_cache(relocate.cache_id, std::filesystem::path(relocate.destination),
                                       context.settings_path, cancel);
  if (!moved) return Failure(std::move(moved).error());
  agent_host_json::CacheRelocateOutcome outcome{moved->cache_id,     moved->old_path,         moved->new_path,
                                                moved->bytes,        moved->files,            moved->used_copy_fallback,
                                                moved->cleanup_warning, moved->generation, std::nullopt};
  if (moved->snapshot) outcome.cache = cache_entry_from_usage(*moved->snapshot);
  return agent_host_json::cache_relocate_result_to_json(outcome);
}

}  // namespace

std::vector<ai::HostToolSpec> system_tools() {
  const auto one = [](std::string_view key, json::Value property) {
    json::Value properties = json::Value::object();
    properties[std::string(key)] = std::move(property);
    return object_schema(std::move(properties), json::Value::array({std::string(key)}));
  };
  json::Value clear_id = {{"type", "string"},
                          {"enum", cache_ids(false)},
                          {"description", "Stable identifier of the one cache to clear."}};
  json::Value relocate_properties = json::Value::object();
  relocate_properties["cache_id"] = {{"type", "string"},
                                     {"enum", cache_ids(true)},
                                     {"description", "Stable identifier of the one disk cache to move."}};
  relocate_properties["destination"] =
      string_property("Absolute path for the new cache directory. The directory must not already exist.");
  constexpr auto wide = ai::ToolEffect::SystemWide;
  return {
      {"system_reveal", "Reveal an existing absolute file or directory in Finder, Explorer, or the platform file browser.",
       one("path", string_property("Existing absolute path to reveal.")), wide},
      {"system_open_external", "Open an HTTP(S) URL or existing absolute path in the user's external default application.",
       one("target", string_property("HTTP(S) URL or existing absolute path.")), wide},
      {"system_cache_list", "List exact memory and disk usage for every registered application cache.",
       object_schema(json::Value::object(), json::Value::array()), wide},
      {"system_cache_clear", "Clear exactly one registered cache and report the removed and remaining usage.",
       one("cache_id", std::move(clear_id)), wide},
      {"system_cache_relocate",
       "Move exactly one disk cache to a new directory. The move may be refused when projects reference cache-owned "
       "files.",
       object_schema(std::move(relocate_properties), json::Value::array({"cache_id", "destination"})), wide},
  };
}

std::expected<SystemToolRequest, std::string> check_system_tool_args(std::string_view name,
                                                                     const json::Value& arguments) {
  if (std::find(kNames.begin(), kNames.end(), name) == kNames.end())
    return Failure(fmt::format("unknown system tool '{}'", name));
  if (!arguments.is_object()) return Failure(fmt::format("{} arguments must be an object", name));
  if (name == "system_reveal") {
    auto path = single_string(name, arguments, "path");
    if (!path) return Failure(std::move(path).error());
    if (auto exists = external_open::check_existing_absolute_path(*path); !exists)
      return Failure(std::move(exists).error());
    return Reveal{std::move(*path)};
  }
  if (name == "system_open_external") {
    auto target = single_string(name, arguments, "target");
    if (!target) return Failure(std::move(target).error());
    auto checked = external_open::check_external_url(*target);
    if (!checked) return Failure(std::move(checked).error());
    return OpenExternal{std::move(*checked)};
  }
  if (name == "system_cache_list") {
    if (!arguments.empty()) return Failure(fmt::format("{} does not accept arguments", name));
    return CacheList{};
  }
  if (name == "system_cache_clear") {
    for (const auto& [key, value] : arguments.items())
      if (key != "cache_id") return Failure("system_cache_clear has an unknown argument");
    auto text = single_string(name, arguments, "cache_id");
    if (!text) return Failure(std::move(text).error());
    const auto id = storage::parse_cache_id(*text);
    if (!id) return Failure("system_cache_clear argument 'cache_id' is unknown");
    return CacheClear{*id};
  }
  return check_relocate(arguments);
}

std::expected<ai::ToolOutput, std::string> run_system_tool(const SystemToolContext& context, std::string_view name,
                                                           const json::Value& arguments, const ai::CancelFlag& cancel) {
  if (cancel.load()) return Failure("cancelled before the system tool could run");
  auto request = check_system_tool_args(name, arguments);
  if (!request) return Failure(std::move(request).error());
  if (cancel.load()) {
    const bool opener = std::holds_alternative<Reveal>(*request) || std::holds_alternative<OpenExternal>(*request);
    return Failure(opener ? "cancelled before the external application could open"
                          : "cancelled before the cache operation could run");
  }
  auto answer = run_request(context, *request, cancel);
  if (!answer) return Failure(std::move(answer).error());
  auto text = agent_host_json::encode_tool_response(*answer);
  if (!text) return Failure("could not encode system-tool response: " + text.error());
  return ai::ToolOutput{std::move(*text), {}};
}

agent_host_json::CacheEntry cache_entry_from_usage(const cache_registry::CacheUsage& usage) {
  return agent_host_json::CacheEntry{usage.cache_id, usage.label, usage.tier,  usage.kind,
                                     usage.path,     usage.bytes, usage.entries, usage.files};
}

}  // namespace morvane::desktop::agent_system_tools
