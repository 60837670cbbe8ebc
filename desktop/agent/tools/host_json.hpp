#pragma once
// Host tool results as the model reads them: one JSON value written as
// compact text (`encode_tool_response`), and the shapes that describe the
// caches (listing, clearing, moving) and the background jobs.
//
// JSON objects hold their members sorted by key bytes, so every text below
// lists members in that order whatever order they are produced in. Optional
// members are left out, never written as null.
//
// Plain functions over values; any thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "jobs/job_registry.hpp"
#include "storage/layout.hpp"

namespace morvane::desktop::agent_host_json {

inline constexpr std::size_t kJobListLimit = 128;

// One cache as the cache registry reports it.
struct CacheEntry {
  storage::CacheId id = 0;
  std::string label;
  storage::CacheTier tier = storage::CacheTier::Memory;      // "memory" or "disk"
  storage::CacheKind kind = storage::CacheKind::Disposable;  // its disposal class
  std::optional<std::filesystem::path> path;                 // none when the cache has no disk path
  std::uint64_t bytes = 0;
  std::uint64_t entries = 0;
  std::uint64_t files = 0;
};

struct CacheClearOutcome {
  storage::CacheId id = 0;
  std::uint64_t removed_bytes = 0;
  std::uint64_t removed_entries = 0;
  std::uint64_t removed_files = 0;
  std::optional<CacheEntry> cache;
};

struct CacheRelocateOutcome {
  storage::CacheId id = 0;
  std::filesystem::path old_path;
  std::filesystem::path new_path;
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
  bool used_copy_fallback = false;
  std::optional<std::string> cleanup_warning;
  std::uint64_t generation = 0;
  std::optional<CacheEntry> cache;
};

// Compact text; a non-finite float is written as null. Fails on text that is
// not UTF-8.
std::expected<std::string, std::string> encode_tool_response(const json::Value& value);

std::expected<json::Value, std::string> cache_entry_to_json(const CacheEntry& entry);
std::expected<json::Value, std::string> cache_list_to_json(std::span<const CacheEntry> entries);
std::expected<json::Value, std::string> cache_clear_result_to_json(const CacheClearOutcome& outcome);
std::expected<json::Value, std::string> cache_relocate_result_to_json(const CacheRelocateOutcome& outcome);

// One job as the job tools show it (the tool host supplies it).
using JobToJson = std::function<json::Value(const jobs::JobInfo& job, jobs::Instant now)>;

// The first `limit` jobs, in the given order.
json::Value jobs_to_json(std::vector<jobs::JobInfo> jobs, std::size_t limit, jobs::Instant now,
                         const JobToJson& job_to_json);
// {"status": "ok", "jobs": the first 128, "total": all, "truncated": more than 128}.
json::Value job_list_result(std::vector<jobs::JobInfo> jobs, jobs::Instant now, const JobToJson& job_to_json);

json::Value json_array_from_slice(std::span<const std::string> texts);
void json_string_value(json::Value& array, std::string_view text);

}  // namespace morvane::desktop::agent_host_json
