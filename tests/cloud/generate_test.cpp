#include "cloud/generate.hpp"

#include <cmath>
#include <limits>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "tests/cloud/loopback_server.hpp"

namespace morvane::cloud {
namespace {

using testing::LoopbackServer;

struct JobServer {
  LoopbackServer server;
  std::mutex mutex;
  std::string path;
  std::string body;
  std::string authorization;
  std::string content_type;
  int hits = 0;
  int status = 200;
  std::string answer = R"({"id":"j1","status":"pending"})";

  JobServer() {
    const auto handle = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      ++hits;
      path = req.path;
      body = req.body;
      authorization = req.get_header_value("Authorization");
      content_type = req.get_header_value("Content-Type");
      res.status = status;
      res.set_content(answer, "application/json");
    };
    server.server.Post(R"(/v1/generate/.*)", handle);
    server.server.Get(R"(/v1/jobs/.*)", handle);
  }
  CloudClient client() const { return CloudClient::make(server.base(), "tok"); }
};

TEST(GenerationRequestTest, BodiesHaveSortedKeysAndADurationOnlyWhenGiven) {
  struct Case {
    GenerationKind kind;
    GenerationRequest request;
    std::string path;
    std::string body;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {GenerationKind::Video, {5.0, "a cat", "m1", "k1"}, "/v1/generate/video",
       R"({"duration_seconds":5.0,"idempotency_key":"k1","model":"m1","prompt":"a cat"})"},
      {GenerationKind::Image, {std::nullopt, "a dog", "", "k2"}, "/v1/generate/image",
       R"({"idempotency_key":"k2","model":"","prompt":"a dog"})"},
      {GenerationKind::Tts, {std::nullopt, "Hello \"you\"", "", ""}, "/v1/generate/tts",
       R"({"idempotency_key":"","model":"","prompt":"Hello \"you\""})"},
      {GenerationKind::Video, {inf, "p", "", "k"}, "/v1/generate/video",
       R"({"duration_seconds":null,"idempotency_key":"k","model":"","prompt":"p"})"},
  };
  JobServer js;
  auto client = js.client();
  for (const auto& c : cases) {
    auto job = submit_generation_kind(client, c.kind, c.request);
    ASSERT_TRUE(job.has_value()) << job.error().message();
    EXPECT_EQ(js.path, c.path);
    EXPECT_EQ(js.body, c.body);
    EXPECT_EQ(js.authorization, "Bearer tok");
    EXPECT_EQ(js.content_type, "application/json");
    EXPECT_EQ(*job, (Job{"j1", JobStatus::Pending, std::nullopt, 0, std::nullopt}));
  }
}

TEST(JobRecordTest, AnswersFollowTheReaderRules) {
  struct Case {
    std::string answer;
    std::optional<Job> job;  // none: a bad response
    std::string reason;
  };
  const Case cases[] = {
      {R"({"id":"a","status":"queued"})", Job{"a", JobStatus::Unknown, std::nullopt, 0, std::nullopt},
       "an unknown state is not an error"},
      {R"({"id":"a","status":"running","credits_charged":-2,"x":1})", Job{"a", JobStatus::Running, std::nullopt, -2, std::nullopt},
       "signed credits, unknown key"},
      {R"({"id":"a","status":"succeeded","result_url":"https://r","credits_charged":3})",
       Job{"a", JobStatus::Succeeded, "https://r", 3, std::nullopt}, "a finished job"},
      {R"({"id":"a","status":"failed","result_url":null,"error":"no credits"})",
       Job{"a", JobStatus::Failed, std::nullopt, 0, "no credits"}, "null result_url"},
      {R"({"id":"a","status":"pending","error":null})", Job{"a", JobStatus::Pending, std::nullopt, 0, std::nullopt},
       "null error"},
      {R"({"id":"a","status":"running","credits_charged":null})", std::nullopt, "null credits are refused"},
      {R"({"id":"a","status":"running","credits_charged":1.5})", std::nullopt, "fractional credits"},
      {R"({"status":"running"})", std::nullopt, "id is required"},
      {R"({"id":"a"})", std::nullopt, "status is required"},
      {R"({"id":"a","id":"b","status":"running"})", std::nullopt, "a key given twice"},
      {R"({"id":"a","status":3})", std::nullopt, "status must be text"},
      {"not json", std::nullopt, "not JSON"},
  };
  JobServer js;
  auto client = js.client();
  for (const auto& c : cases) {
    js.answer = c.answer;
    auto job = fetch_job(client, "a");
    if (c.job) {
      ASSERT_TRUE(job.has_value()) << c.reason << ": " << job.error().message();
      EXPECT_EQ(*job, *c.job) << c.reason;
    } else {
      ASSERT_FALSE(job.has_value()) << c.reason;
      ASSERT_TRUE(job.error().is<CloudError::BadResponse>()) << c.reason;
      EXPECT_TRUE(job.error().get_if<CloudError::BadResponse>()->text.starts_with(js.server.url("/v1/jobs/a") + ": "))
          << c.reason << ": " << job.error().message();
    }
  }
}

TEST(FetchJobTest, IdsGoIntoThePathUnchangedUnlessTheyCouldLeaveIt) {
  JobServer js;
  auto client = js.client();
  auto job = fetch_job(client, "gen/2024/abc-1");
  ASSERT_TRUE(job.has_value()) << job.error().message();
  EXPECT_EQ(js.path, "/v1/jobs/gen/2024/abc-1");
  EXPECT_EQ(js.authorization, "Bearer tok");

  const std::string refused[] = {"a?b=1", "a#frag", "../me", "a/../../v1/me", "a b", "a\tb", "a\nb",
                                 std::string("a\0b", 3), "a\x7f", "a\xC2\xA0" "b", "a\xE2\x80\xA8" "b", "\xFF",
                                 "%2e%2e/me", "a\\b", "a\xC2\x9F" "b", "a\xEF\xBB\xBF" "b", "a\xE3\x80\x80" "b"};
  const int hits_before = js.hits;
  for (const auto& id : refused) {
    auto bad = fetch_job(client, id);
    ASSERT_FALSE(bad.has_value()) << id;
    EXPECT_EQ(bad.error().message(), "bad response: invalid job id") << id;
  }
  EXPECT_EQ(js.hits, hits_before) << "a refused id sends nothing";
}

TEST(GenerationFailureTest, RefusalsArriveAsServerErrors) {
  JobServer js;
  js.status = 402;
  js.answer = R"({"error":"insufficient credits"})";
  CloudGenerationBackend backend(js.client());
  GenerationBackend& generic = backend;
  auto job = generic.submit(GenerationKind::Image, {std::nullopt, "p", "", "k"});
  ASSERT_FALSE(job.has_value());
  EXPECT_EQ(job.error().status(), 402);
  EXPECT_EQ(job.error().message(), R"(server returned 402: {"error":"insufficient credits"})");
  js.status = 200;
  js.answer = R"({"id":"x/y","status":"succeeded","result_url":"https://r"})";
  auto polled = generic.poll("x/y");
  ASSERT_TRUE(polled.has_value()) << polled.error().message();
  EXPECT_EQ(polled->result_url, "https://r");
  EXPECT_EQ(js.path, "/v1/jobs/x/y");
}

}  // namespace
}  // namespace morvane::cloud
