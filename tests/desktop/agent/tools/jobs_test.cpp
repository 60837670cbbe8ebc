#include "desktop/agent/tools/jobs.hpp"

#include <gtest/gtest.h>

namespace morvane::desktop::agent_jobs {
namespace {

using jobs::JobInfo;
using jobs::JobRecord;
using jobs::JobRegistry;
using jobs::JobState;

json::Value args(const char* text) { return json::Value::parse(text); }

JobRecord job(std::uint64_t id, JobState state = JobState::Running, bool cancellable = true) {
  JobRecord record;
  record.info.job_id = id;
  record.info.label = "job " + std::to_string(id);
  record.info.state = state;
  record.info.cancellable = cancellable;
  record.info.started_at = jobs::Instant::clock::now();
  if (state == JobState::Done || state == JobState::Failed || state == JobState::Cancelled)
    record.info.finished_at = record.info.started_at + std::chrono::milliseconds(1500);
  record.cancel_token = std::make_shared<std::atomic<bool>>(false);
  return record;
}

std::expected<std::string, std::string> run(const JobRegistry& registry, const char* name, const json::Value& a) {
  std::atomic<bool> cancel{false};
  auto out = run_job_tool(registry, name, a, cancel);
  if (!out) return std::unexpected(out.error());
  EXPECT_TRUE(out->images.empty());
  return out->text;
}

TEST(JobTools, SpecsInOrderWithSortedSchemas) {
  const auto specs = job_tools();
  ASSERT_EQ(specs.size(), 3u);
  EXPECT_EQ(specs[0].name, "job_list");
  EXPECT_EQ(specs[0].effect, ai::ToolEffect::ReadOnly);
  EXPECT_EQ(specs[0].parameters.dump(),
            R"({"additionalProperties":false,"properties":{},"required":[],"type":"object"})");
  EXPECT_EQ(specs[1].name, "job_status");
  EXPECT_EQ(specs[1].effect, ai::ToolEffect::ReadOnly);
  EXPECT_EQ(specs[2].name, "job_cancel");
  EXPECT_EQ(specs[2].effect, ai::ToolEffect::Workspace);
  EXPECT_EQ(specs[2].parameters.dump(),
            R"({"additionalProperties":false,"properties":{"job_id":{"description":"Positive background-job )"
            R"(identifier.","minimum":1,"type":"integer"}},"required":["job_id"],"type":"object"})");
}

TEST(JobTools, EmptyRegistryListsCompactly) {
  const JobRegistry registry = JobRegistry::create();
  EXPECT_EQ(*run(registry, "job_list", json::Value::object()), R"({"jobs":[],"status":"ok","total":0,"truncated":false})");
}

TEST(JobTools, ListKeepsTheNewest128) {
  for (const std::uint64_t count : {128u, 129u}) {
    const JobRegistry registry = JobRegistry::create();
    for (std::uint64_t id = 1; id <= count; ++id) ASSERT_TRUE(registry.insert(job(id)));
    const auto listed = json::Value::parse(*run(registry, "job_list", json::Value::object()));
    EXPECT_EQ(listed["jobs"].size(), 128u);
    EXPECT_EQ(listed["jobs"][0]["job_id"], count);
    EXPECT_EQ(listed["total"], count);
    EXPECT_EQ(listed["truncated"], count > 128);
  }
}

TEST(JobTools, ArgumentRefusals) {
  const JobRegistry registry = JobRegistry::create();
  struct Case {
    const char* name;
    json::Value arguments;
    std::string error;
  };
  const std::string positive = " argument 'job_id' must be a positive integer that fits in u64";
  const Case cases[] = {
      {"job_list", args(R"({"x":1})"), "job_list does not accept arguments"},
      {"job_list", json::Value(), "job_list arguments must be an object"},
      {"job_kill", json::Value::object(), "unknown job tool 'job_kill'"},
      {"job_status", args(R"({"job_id":1,"verbose":true})"), "job_status has an unknown argument"},
      {"job_status", json::Value::object(), "job_status is missing required argument 'job_id'"},
      {"job_status", args(R"({"job_id":0})"), "job_status" + positive},
      {"job_status", args(R"({"job_id":-3})"), "job_status" + positive},
      {"job_status", args(R"({"job_id":2.5})"), "job_status" + positive},
      {"job_status", args(R"({"job_id":7.0})"), "job_status" + positive},
      {"job_status", args(R"({"job_id":"7"})"), "job_status" + positive},
      {"job_cancel", args(R"({"job_id":null})"), "job_cancel" + positive},
      {"job_status", args(R"({"job_id":18446744073709551615})"), "job 18446744073709551615 is unknown or has been pruned"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(registry, c.name, c.arguments).error(), c.error) << c.arguments.dump();
}

TEST(JobTools, StopFlagIsReadFirst) {
  const JobRegistry registry = JobRegistry::create();
  std::atomic<bool> cancel{true};
  EXPECT_EQ(run_job_tool(registry, "job_kill", json::Value(), cancel).error(), "cancelled before the job tool could run");
}

TEST(JobTools, JobObject) {
  JobInfo info = job(9, JobState::Done, false).info;
  info.detail = "exporting";
  info.outputs = {{"b", "1"}, {"a", "2"}, {"b", "3"}};
  info.progress = 0.5F;
  EXPECT_EQ(job_to_json(info, info.started_at).dump(),
            R"({"cancel_requested":false,"cancellable":false,"detail":"exporting","elapsed_ms":1500,"job_id":9,)"
            R"("label":"job 9","outputs":{"a":"2","b":"3"},"progress":0.5,"state":"done"})");
  info.progress = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(job_to_json(info, info.started_at)["progress"].is_null());
  info.progress.reset();
  EXPECT_TRUE(job_to_json(info, info.started_at)["progress"].is_null());
}

TEST(JobTools, CancelByState) {
  const JobRegistry registry = JobRegistry::create();
  ASSERT_TRUE(registry.insert(job(1)));
  ASSERT_TRUE(registry.insert(job(2, JobState::Done)));
  ASSERT_TRUE(registry.insert(job(3, JobState::Failed)));
  ASSERT_TRUE(registry.insert(job(4, JobState::Cancelled)));
  ASSERT_TRUE(registry.insert(job(5, JobState::Running, false)));
  JobRecord no_token = job(6);
  no_token.cancel_token.reset();
  ASSERT_TRUE(registry.insert(no_token));

  EXPECT_EQ(*run(registry, "job_cancel", args(R"({"job_id":1})")), R"({"cancel_requested":true,"job_id":1,"status":"ok"})");
  const auto status = json::Value::parse(*run(registry, "job_status", args(R"({"job_id":1})")));
  EXPECT_EQ(status["job"]["cancel_requested"], true);
  EXPECT_EQ(status["status"], "ok");

  EXPECT_EQ(run(registry, "job_cancel", args(R"({"job_id":2})")).error(), "job 2 is already done and cannot be cancelled");
  EXPECT_EQ(run(registry, "job_cancel", args(R"({"job_id":3})")).error(), "job 3 is already failed and cannot be cancelled");
  EXPECT_EQ(run(registry, "job_cancel", args(R"({"job_id":4})")).error(),
            "job 4 is already cancelled and cannot be cancelled");
  EXPECT_EQ(run(registry, "job_cancel", args(R"({"job_id":5})")).error(),
            "job 5 has begun committing and no longer accepts cancellation");
  EXPECT_EQ(run(registry, "job_cancel", args(R"({"job_id":6})")).error(), "job 6 did not accept the cancellation request");
  EXPECT_EQ(run(registry, "job_cancel", args(R"({"job_id":77})")).error(), "job 77 is unknown or has been pruned");
}

TEST(JobTools, ElapsedGrowsOnlyWhileRunning) {
  const JobRegistry registry = JobRegistry::create();
  JobRecord running = job(1);
  running.info.started_at -= std::chrono::seconds(5);
  ASSERT_TRUE(registry.insert(running));
  ASSERT_TRUE(registry.insert(job(2, JobState::Done)));
  const auto elapsed = [&](const char* a) {
    return json::Value::parse(*run(registry, "job_status", args(a)))["job"]["elapsed_ms"].get<std::uint64_t>();
  };
  EXPECT_GE(elapsed(R"({"job_id":1})"), 5000u);
  EXPECT_EQ(elapsed(R"({"job_id":2})"), 1500u);
}

}  // namespace
}  // namespace morvane::desktop::agent_jobs
