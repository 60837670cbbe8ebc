#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/agent/tools/host_json.hpp"

namespace morvane::desktop::agent_host_json {
namespace {

CacheEntry memory_entry() {
  return CacheEntry{storage::parse_cache_id("preview_frames").value(),
                    "Preview frames",
                    storage::CacheTier::Memory,
                    storage::CacheKind::Disposable,
                    std::nullopt,
                    10,
                    2,
                    0};
}

CacheEntry disk_entry() {
  return CacheEntry{storage::parse_cache_id("proxies").value(),
                    "Proxies",
                    storage::CacheTier::Disk,
                    storage::CacheKind::Redownloadable,
                    std::filesystem::path("/c/proxies"),
                    4096,
                    3,
                    3};
}

std::string encoded(const json::Value& value) { return encode_tool_response(value).value(); }

TEST(HostJson, EncodesCompactlyInKeyOrder) {
  json::Value value = json::Value::object();
  value["zeta"] = 1;
  value["alpha"] = json::Value::array({-2, 1.5, "q\"\n", nullptr, true});
  value["mid"] = std::numeric_limits<double>::infinity();
  value["Beta"] = 0.1;
  EXPECT_EQ(encoded(value), R"({"Beta":0.1,"alpha":[-2,1.5,"q\"\n",null,true],"mid":null,"zeta":1})");
  EXPECT_FALSE(encode_tool_response(json::Value(std::string("\xff"))).has_value());
}

TEST(HostJson, CacheEntries) {
  const json::Value memory = cache_entry_to_json(memory_entry()).value();
  EXPECT_FALSE(memory.contains("path"));
  EXPECT_EQ(memory["tier"], "memory");
  EXPECT_EQ(memory["kind"], "disposable");
  EXPECT_EQ(encoded(memory), R"({"bytes":10,"cache_id":"preview_frames","entries":2,"files":0,"kind":"disposable",)"
                             R"("label":"Preview frames","tier":"memory"})");

  const std::string disk = encoded(cache_entry_to_json(disk_entry()).value());
  EXPECT_EQ(disk, R"({"bytes":4096,"cache_id":"proxies","entries":3,"files":3,"kind":"redownloadable",)"
                  R"("label":"Proxies","path":"/c/proxies","tier":"disk"})");
  EXPECT_TRUE(disk.starts_with(R"({"bytes")"));
  EXPECT_TRUE(disk.ends_with(R"("tier":"disk"})"));

  EXPECT_EQ(encoded(cache_list_to_json({}).value()), "[]");
  const std::vector<CacheEntry> both = {disk_entry(), memory_entry()};
  const json::Value list = cache_list_to_json(both).value();
  ASSERT_EQ(list.size(), 2U);
  EXPECT_EQ(list[0]["cache_id"], "proxies");
  EXPECT_EQ(list[1]["cache_id"], "preview_frames");
}

TEST(HostJson, PathsAreLossyText) {
  CacheEntry entry = disk_entry();
  entry.path =
      std::filesystem::path(std::string("/c/\xff"
                                        "x"));
  EXPECT_EQ(cache_entry_to_json(entry).value()["path"], "/c/\uFFFDx");
}

TEST(HostJson, ClearAndRelocateResults) {
  CacheClearOutcome clear{storage::parse_cache_id("proxies").value(), 100, 4, 3, std::nullopt};
  EXPECT_EQ(encoded(cache_clear_result_to_json(clear).value()),
            R"({"cache_id":"proxies","removed_bytes":100,"removed_entries":4,"removed_files":3})");
  clear.cache = disk_entry();
  EXPECT_EQ(cache_clear_result_to_json(clear).value()["cache"]["path"], "/c/proxies");

  CacheRelocateOutcome moved{
      storage::parse_cache_id("proxies").value(), "/old", "/new", 50, 2, true, std::nullopt, 7, std::nullopt};
  EXPECT_EQ(encoded(cache_relocate_result_to_json(moved).value()),
            R"({"bytes":50,"cache_id":"proxies","files":2,"generation":7,"new_path":"/new","old_path":"/old",)"
            R"("used_copy_fallback":true})");
  moved.cleanup_warning = "old folder kept";
  moved.cache = memory_entry();
  const json::Value with = cache_relocate_result_to_json(moved).value();
  EXPECT_EQ(with["cleanup_warning"], "old folder kept");
  EXPECT_EQ(with["cache"]["cache_id"], "preview_frames");
}

TEST(HostJson, JobListKeepsTheFirst128) {
  const auto to_json = [](const jobs::JobInfo& job, jobs::Instant) { return json::Value{{"job_id", job.job_id}}; };
  const auto jobs_of = [](std::size_t n) {
    std::vector<jobs::JobInfo> jobs(n);
    for (std::size_t i = 0; i < n; ++i) jobs[i].job_id = n - i;  // newest first
    return jobs;
  };
  const auto now = jobs::Instant{};
  const json::Value many = job_list_result(jobs_of(200), now, to_json);
  EXPECT_EQ(many["status"], "ok");
  ASSERT_EQ(many["jobs"].size(), 128U);
  EXPECT_EQ(many["jobs"][0]["job_id"], 200);
  EXPECT_EQ(many["jobs"][127]["job_id"], 73);
  EXPECT_EQ(many["total"], 200);
  EXPECT_EQ(many["truncated"], true);

  const json::Value exact = job_list_result(jobs_of(128), now, to_json);
  EXPECT_EQ(exact["jobs"].size(), 128U);
  EXPECT_EQ(exact["truncated"], false);
}

TEST(HostJson, TextArrays) {
  const std::vector<std::string> texts = {"3", "1"};
  EXPECT_EQ(encoded(json_array_from_slice(texts)), R"(["3","1"])");
}

}  // namespace
}  // namespace morvane::desktop::agent_host_json
