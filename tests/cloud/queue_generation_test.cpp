#include "cloud/queue_generation.hpp"

#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cloud/loopback_server.hpp"

namespace morvane::cloud {
namespace {

using testing::LoopbackServer;

// The queue service: POST /<model> queues, GET …/status and … answer from
// the answers set by the test; every request is noted.
struct QueueServer {
  LoopbackServer server;
  std::mutex mutex;
  std::vector<std::string> paths;
  std::string body;
  std::string authorization;
  std::string submit_answer = R"({"request_id":"r-1"})";
  std::string status_answer = R"({"status":"IN_PROGRESS"})";
  std::string result_answer = R"({"images":[{"url":"https://media/1.png"}]})";
  int status = 200;

  QueueServer() {
    server.server.Post(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      note(req);
      res.status = status;
      res.set_content(submit_answer, "application/json");
    });
    server.server.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      note(req);
      res.status = status;
      res.set_content(req.path.ends_with("/status") ? status_answer : result_answer, "application/json");
    });
  }
  void note(const httplib::Request& req) {
    std::lock_guard lock(mutex);
    paths.push_back(req.path);
    body = req.body;
    authorization = req.get_header_value("Authorization");
  }
  QueueGenerationClient client() const { return QueueGenerationClient::make("user-key", server.base()); }
};

TEST(QueueSubmitTest, ModelsBodiesAndJobIds) {
  struct Case {
    GenerationKind kind;
    GenerationRequest request;
    std::string path;
    std::string body;
    std::string job_id;
  };
  const Case cases[] = {
      {GenerationKind::Image, {std::nullopt, "a cat", "", "idem"}, "/fal-ai/flux/schnell", R"({"prompt":"a cat"})",
       "fal-ai/flux/schnell#r-1"},
      {GenerationKind::Video, {std::nullopt, "waves", "", "idem"}, "/fal-ai/ltx-video", R"({"prompt":"waves"})",
       "fal-ai/ltx-video#r-1"},
      {GenerationKind::Video, {5.0, "waves", "", "idem"}, "/fal-ai/ltx-video", R"({"duration":5.0,"prompt":"waves"})",
       "fal-ai/ltx-video#r-1"},
      {GenerationKind::Tts, {std::nullopt, "Hello", "", "idem"}, "/fal-ai/kokoro", R"({"text":"Hello"})",
       "fal-ai/kokoro#r-1"},
      {GenerationKind::Image, {std::nullopt, "p", "acme/fast-img/v2", "idem"}, "/acme/fast-img/v2",
       R"({"prompt":"p"})", "acme/fast-img/v2#r-1"},
  };
  QueueServer qs;
  auto client = qs.client();
  for (const auto& c : cases) {
    auto job = client.submit(c.kind, c.request);
    ASSERT_TRUE(job.has_value()) << job.error().message();
    EXPECT_EQ(qs.paths.back(), c.path);
    EXPECT_EQ(qs.body, c.body);
    EXPECT_EQ(qs.authorization, "Key user-key");
    EXPECT_EQ(*job, (Job{c.job_id, JobStatus::Running, std::nullopt, 0, std::nullopt}));
  }
}

TEST(QueueSubmitTest, AnswersWithoutARequestIdAndUnsafeModelsFail) {
  QueueServer qs;
  auto client = qs.client();
  const std::string url = qs.server.url("/fal-ai/flux/schnell");
  for (const std::string answer : {R"({"status":"IN_QUEUE"})", R"({"request_id":5})", "[]"}) {
    qs.submit_answer = answer;
    auto job = submit_queue_generation(client, GenerationKind::Image, {std::nullopt, "p", "", ""});
    ASSERT_FALSE(job.has_value()) << answer;
    EXPECT_EQ(job.error().message(), "bad response: " + url + ": no request_id") << answer;
  }
  qs.submit_answer = "oops";
  auto not_json = submit_queue_generation(client, GenerationKind::Image, {std::nullopt, "p", "", ""});
  ASSERT_FALSE(not_json.has_value());
  EXPECT_TRUE(not_json.error().get_if<CloudError::BadResponse>()->text.starts_with(url + ": "));

  const std::size_t sent = qs.paths.size();
  for (const std::string model : {"../admin", "a/../b", "m?x=1", "m#r", "m x"}) {
    auto job = submit_queue_generation(client, GenerationKind::Image, {std::nullopt, "p", model, ""});
    ASSERT_FALSE(job.has_value()) << model;
    EXPECT_TRUE(job.error().is<CloudError::BadResponse>()) << model;
  }
  EXPECT_EQ(qs.paths.size(), sent) << "an unsafe model sends nothing";

  qs.status = 401;
  qs.submit_answer = "bad key user-key";
  auto refused = submit_queue_generation(client, GenerationKind::Image, {std::nullopt, "p", "", ""});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().status(), 401);
  EXPECT_EQ(refused.error().message().find("user-key"), std::string::npos) << refused.error().message();
}

TEST(QueuePollTest, StatesAndResults) {
  struct Case {
    std::string status_answer;
    std::string result_answer;
    Job job;
    std::string reason;
  };
  const std::string id = "fal-ai/flux/schnell#r-1";
  const auto running = Job{id, JobStatus::Running, std::nullopt, 0, std::nullopt};
  const auto succeeded = [&](std::string url) { return Job{id, JobStatus::Succeeded, std::move(url), 0, std::nullopt}; };
  const auto no_media = Job{id, JobStatus::Failed, std::nullopt, 0, std::string(queue_no_media)};
  const Case cases[] = {
      {R"({"status":"IN_QUEUE"})", "", running, "queued reads as running"},
      {R"({"status":"completed"})", "", running, "only the exact upper-case word completes"},
      {R"({"queue_position":3})", "", running, "no status at all"},
      {R"({"status":"COMPLETED"})", R"({"images":[{"url":"U"}]})", succeeded("U"), "first image"},
      {R"({"status":"COMPLETED"})", R"({"images":[],"url":"V"})", succeeded("V"), "empty images, top-level url"},
      {R"({"status":"COMPLETED"})", R"({"video":{"url":5}})", no_media, "a url that is not text"},
      {R"({"status":"COMPLETED"})", R"({"audio":{"url":"A"},"url":"T"})", succeeded("A"), "audio before top level"},
      {R"({"status":"COMPLETED"})", R"({"audio_file":{"url":""}})", succeeded(""), "an empty url is still a url"},
      {R"({"status":"COMPLETED"})", R"([])", no_media, "a result that is not an object"},
  };
  QueueServer qs;
  auto client = qs.client();
  for (const auto& c : cases) {
    qs.status_answer = c.status_answer;
    qs.result_answer = c.result_answer;
    qs.paths.clear();
    auto job = client.poll(id);
    ASSERT_TRUE(job.has_value()) << c.reason << ": " << job.error().message();
    EXPECT_EQ(*job, c.job) << c.reason;
    EXPECT_EQ(qs.paths.front(), "/fal-ai/flux/schnell/requests/r-1/status") << c.reason;
    EXPECT_EQ(qs.authorization, "Key user-key");
    if (c.job.status != JobStatus::Running) EXPECT_EQ(qs.paths.back(), "/fal-ai/flux/schnell/requests/r-1") << c.reason;
    else EXPECT_EQ(qs.paths.size(), 1u) << c.reason;
  }
}

TEST(QueuePollTest, MalformedIdsFailAndRequestIdsAreEscaped) {
  QueueServer qs;
  auto client = qs.client();
  for (const std::string id : {"no-hash-here", "#r-1", "m#", "m#..", "../x#r", "m?q#r"}) {
    auto job = poll_queue_generation(client, id);
    ASSERT_FALSE(job.has_value()) << id;
    EXPECT_EQ(job.error().message(), "bad response: malformed fal job id: " + id);
  }
  EXPECT_TRUE(qs.paths.empty()) << "a malformed id sends nothing";

  // Split at the first "#"; the request id is one escaped path segment.
  auto job = poll_queue_generation(client, "acme/m#a#b/../c?d");
  ASSERT_TRUE(job.has_value()) << job.error().message();
  EXPECT_EQ(job->id, "acme/m#a#b/../c?d");
  ASSERT_EQ(qs.paths.size(), 1u);
  EXPECT_EQ(qs.paths[0], "/acme/m/requests/a#b/../c?d/status") << "decoded by the server from one segment";

  qs.status = 503;
  auto failed = poll_queue_generation(client, "m#r");
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().retryable());
}

TEST(QueueExtractTest, FivePlacesInOrder) {
  struct Case {
    std::string result;
    std::optional<std::string> url;
  };
  const Case cases[] = {
      {R"({"url":"T","audio_file":{"url":"F"},"audio":{"url":"A"},"video":{"url":"V"},"images":[{"url":"I"}]})", "I"},
      {R"({"url":"T","audio_file":{"url":"F"},"audio":{"url":"A"},"video":{"url":"V"},"images":[{"x":1}]})", "V"},
      {R"({"url":"T","audio_file":{"url":"F"},"audio":{"url":"A"},"video":"V"})", "A"},
      {R"({"url":"T","audio_file":{"url":"F"},"audio":null})", "F"},
      {R"({"url":"T","images":{"url":"I"}})", "T"},
      {R"({"url":7})", std::nullopt},
      {R"("https://x")", std::nullopt},
      {R"({"images":[[{"url":"deep"}]]})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_media_url(json::Value::parse(c.result)), c.url) << c.result;
}

}  // namespace
}  // namespace morvane::cloud
