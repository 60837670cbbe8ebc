#include <gtest/gtest.h>

#include <thread>

#include "jobs/job_registry.hpp"

namespace morvane::jobs {
namespace {

JobRecord job(std::uint64_t id, JobState state, bool with_token) {
  JobRecord r;
  r.info.job_id = id;
  r.info.label = "job " + std::to_string(id);
  r.info.state = state;
  r.info.cancellable = with_token;
  r.info.started_at = std::chrono::steady_clock::now();
  if (with_token) r.cancel_token = std::make_shared<std::atomic<bool>>(false);
  return r;
}

TEST(JobRegistry, FreshRegistryIsEmpty) {
  const JobRegistry registry = JobRegistry::create();
  EXPECT_TRUE(registry.list().empty());
  EXPECT_FALSE(registry.get(0));
  EXPECT_FALSE(registry.get(1));
  EXPECT_FALSE(registry.cancel(1));
}

TEST(JobRegistry, ListsNewestFirstAndFindsById) {
  const JobRegistry registry = JobRegistry::create();
  // Inserted out of order: the registry keeps ascending ids.
  ASSERT_TRUE(registry.insert(job(2, JobState::Running, false)));
  ASSERT_TRUE(registry.insert(job(3, JobState::Queued, false)));
  ASSERT_TRUE(registry.insert(job(1, JobState::Done, false)));
  EXPECT_FALSE(registry.insert(job(2, JobState::Done, false))) << "ids stay unique";

  std::vector<std::uint64_t> ids;
  for (const JobInfo& info : registry.list()) ids.push_back(info.job_id);
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{3, 2, 1}));
  for (std::uint64_t id : {1u, 2u, 3u}) EXPECT_EQ(registry.get(id)->label, "job " + std::to_string(id));
  EXPECT_FALSE(registry.get(4));
  EXPECT_FALSE(registry.get(0));
}

TEST(JobRegistry, CancelOnlyQueuedOrRunningJobsWithAToken) {
  const JobRegistry registry = JobRegistry::create();
  struct Case {
    std::uint64_t id;
    JobState state;
    bool token;
    bool expected;
  };
  const Case cases[] = {
      {1, JobState::Queued, true, true},     {2, JobState::Running, true, true},
      {3, JobState::Done, true, false},      {4, JobState::Failed, true, false},
      {5, JobState::Cancelled, true, false}, {6, JobState::Running, false, false},
      {7, JobState::Queued, false, false},
  };
  std::vector<std::shared_ptr<std::atomic<bool>>> tokens;
  for (const Case& c : cases) {
    JobRecord r = job(c.id, c.state, c.token);
    tokens.push_back(r.cancel_token);
    ASSERT_TRUE(registry.insert(std::move(r)));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(registry.cancel(c.id), c.expected) << "job " << c.id;
    const JobInfo info = *registry.get(c.id);
    EXPECT_EQ(info.cancel_requested, c.expected) << "job " << c.id;
    EXPECT_EQ(info.state, c.state) << "cancellation never changes the state";
    if (tokens[i]) {
      EXPECT_EQ(tokens[i]->load(), c.expected) << "job " << c.id;
    }
  }
  EXPECT_TRUE(registry.cancel(2)) << "a second request is granted again while the job still runs";
  EXPECT_FALSE(registry.cancel(99));
}

TEST(JobRegistry, HandedOutCopiesDoNotChangeAndHandlesShareOneList) {
  const JobRegistry registry = JobRegistry::create();
  ASSERT_TRUE(registry.insert(job(1, JobState::Running, true)));
  const JobInfo before = *registry.get(1);
  const JobRegistry other = registry;
  std::thread worker([&] { EXPECT_TRUE(other.cancel(1)); });
  worker.join();
  EXPECT_FALSE(before.cancel_requested);
  EXPECT_TRUE(registry.get(1)->cancel_requested);
}

TEST(JobRegistry, ElapsedMilliseconds) {
  JobInfo info;
  info.started_at = Instant{} + std::chrono::seconds(10);
  EXPECT_EQ(elapsed_ms(info, info.started_at + std::chrono::milliseconds(1500)), 1500u);
  info.finished_at = info.started_at + std::chrono::milliseconds(250);
  EXPECT_EQ(elapsed_ms(info, info.started_at + std::chrono::seconds(100)), 250u) << "an ended job stops counting";
  EXPECT_EQ(to_string(JobState::Cancelled), "cancelled");
}

}  // namespace
}  // namespace morvane::jobs
