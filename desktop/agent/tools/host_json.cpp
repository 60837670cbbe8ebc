#include "desktop/agent/tools/host_json.hpp"

#include <algorithm>
#include <utility>

#include "core/utf8.hpp"

namespace morvane::desktop::agent_host_json {

std::expected<std::string, std::string> encode_tool_response(const json::Value& value) {
  std::string text;
  text.reserve(128);
  try {
    text = value.dump();
  } catch (const json::Value::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
  return text;
}

std::expected<json::Value, std::string> cache_entry_to_json(const CacheEntry& entry) {
  json::Value out = json::Value::object();
  out["cache_id"] = std::string(storage::cache_id_text(entry.id));
  out["label"] = entry.label;
  out["tier"] = std::string(storage::cache_tier_text(entry.tier));
  out["kind"] = std::string(storage::cache_kind_text(entry.kind));
  if (entry.path) out["path"] = utf8_lossy(entry.path->native());
  out["bytes"] = entry.bytes;
  out["entries"] = entry.entries;
  out["files"] = entry.files;
  return out;
}

std::expected<json::Value, std::string> cache_list_to_json(std::span<const CacheEntry> entries) {
  json::Value out = json::Value::array();
  for (const CacheEntry& entry : entries) {
    auto value = cache_entry_to_json(entry);
    if (!value) return std::unexpected(std::move(value.error()));
    out.push_back(std::move(*value));
  }
  return out;
}

std::expected<json::Value, std::string> cache_clear_result_to_json(const CacheClearOutcome& outcome) {
  json::Value out = json::Value::object();
  out["cache_id"] = std::string(storage::cache_id_text(outcome.id));
  out["removed_bytes"] = outcome.removed_bytes;
  out["removed_entries"] = outcome.removed_entries;
  out["removed_files"] = outcome.removed_files;
  if (outcome.cache) {
    auto cache = cache_entry_to_json(*outcome.cache);
    if (!cache) return std::unexpected(std::move(cache.error()));
    out["cache"] = std::move(*cache);
  }
  return out;
}

std::expected<json::Value, std::string> cache_relocate_result_to_json(const CacheRelocateOutcome& outcome) {
  json::Value out = json::Value::object();
  out["cache_id"] = std::string(storage::cache_id_text(outcome.id));
  out["old_path"] = utf8_lossy(outcome.old_path.native());
  out["new_path"] = utf8_lossy(outcome.new_path.native());
  out["bytes"] = outcome.bytes;
  out["files"] = outcome.files;
  out["used_copy_fallback"] = outcome.used_copy_fallback;
  if (outcome.cleanup_warning) out["cleanup_warning"] = *outcome.cleanup_warning;
  out["generation"] = outcome.generation;
  if (outcome.cache) {
    auto cache = cache_entry_to_json(*outcome.cache);
    if (!cache) return std::unexpected(std::move(cache.error()));
    out["cache"] = std::move(*cache);
  }
  return out;
}

json::Value jobs_to_json(std::vector<jobs::JobInfo> jobs, std::size_t limit, jobs::Instant now,
                         const JobToJson& job_to_json) {
  json::Value out = json::Value::array();
  const std::size_t count = std::min(limit, jobs.size());
  for (std::size_t i = 0; i < count; ++i) out.push_back(job_to_json(jobs[i], now));
  return out;
}

json::Value job_list_result(std::vector<jobs::JobInfo> jobs, jobs::Instant now, const JobToJson& job_to_json) {
  const std::size_t total = jobs.size();
  json::Value out = json::Value::object();
  out["status"] = "ok";
  out["jobs"] = jobs_to_json(std::move(jobs), kJobListLimit, now, job_to_json);
  out["total"] = static_cast<std::uint64_t>(total);
  out["truncated"] = total > kJobListLimit;
  return out;
}

json::Value json_array_from_slice(std::span<const std::string> texts) {
  json::Value out = json::Value::array();
  for (const std::string& text : texts) json_string_value(out, text);
  return out;
}

void json_string_value(json::Value& array, std::string_view text) { array.push_back(std::string(text)); }

}  // namespace morvane::desktop::agent_host_json
