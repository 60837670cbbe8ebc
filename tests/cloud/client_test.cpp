#include "cloud/client.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cloud/loopback_server.hpp"

namespace morvane::cloud {
namespace {

using testing::LoopbackServer;

// What one route saw of its last request.
struct Seen {
  std::mutex mutex;
  std::string path;
  std::vector<std::string> authorization;
  std::string body;
  std::string content_type;
  std::string accept_encoding;
  int hits = 0;

  void record(const httplib::Request& req) {
    std::lock_guard lock(mutex);
    ++hits;
    path = req.path;
    authorization.clear();
    auto [begin, end] = req.headers.equal_range("Authorization");
    for (auto it = begin; it != end; ++it) authorization.push_back(it->second);
    body = req.body;
    content_type = req.get_header_value("Content-Type");
    accept_encoding = req.get_header_value("Accept-Encoding");
  }
};

TEST(CloudClientTest, BaseUrlLosesEveryTrailingSlash) {
  struct Case {
    std::string base;
    std::string expected;
  };
  const Case cases[] = {
      {"https://api.example.com///", "https://api.example.com"},
      {"https://api.example.com", "https://api.example.com"},
      {"https://api.example.com/v2/", "https://api.example.com/v2"},
      {"/", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_base_url(c.base), c.expected) << c.base;
    EXPECT_EQ(CloudClient::without_session(c.base, std::nullopt).url_for("/v1/me"), c.expected + "/v1/me");
  }
}

TEST(CloudClientTest, SignedInCallsCarryOneBearerHeaderAndSessionLessCallsNone) {
  LoopbackServer server;
  Seen seen;
  server.server.Get("/v1/me", [&](const httplib::Request& req, httplib::Response& res) {
    seen.record(req);
    res.set_content("{}", "application/json");
  });

  auto signed_in = CloudClient::make(server.base() + "///", "T");
  ASSERT_TRUE(signed_in.send(CloudRequest::get("/v1/me")).has_value());
  EXPECT_EQ(seen.path, "/v1/me");
  EXPECT_EQ(seen.authorization, std::vector<std::string>{"Bearer T"});
  EXPECT_EQ(seen.accept_encoding, "gzip");

  auto anonymous = CloudClient::without_session(server.base(), std::nullopt);
  ASSERT_TRUE(anonymous.send(CloudRequest::get("/v1/me")).has_value());
  EXPECT_TRUE(seen.authorization.empty());
}

TEST(CloudClientTest, TokenIsNeverSentOverPlainHttpToAnotherComputer) {
  // Refused before any connection is attempted, and the message holds no token.
  auto client = CloudClient::make("http://api.example.invalid/", "secret-token");
  auto answer = client.send(CloudRequest::get("/v1/me?x=1"));
  ASSERT_FALSE(answer.has_value());
  ASSERT_TRUE(answer.error().is<CloudError::Network>());
  EXPECT_EQ(answer.error().message(),
            "network: http://api.example.invalid/v1/me: refusing to send the session token over plain http to "
            "another computer");

  struct Case {
    std::string url;
    bool refused;
  };
  const Case cases[] = {
      {"http://example.com/v1", true},      {"HTTP://example.com/v1", true},
      {"http://127.0.0.1:8080/v1", false},  {"http://127.12.0.1/v1", false},
      {"http://localhost:1/v1", false},     {"http://[::1]:80/v1", false},
      {"http://127.0.0.1.example.com/", true}, {"https://example.com/v1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_plain_http_off_loopback(c.url), c.refused) << c.url;
}

TEST(CloudClientTest, JsonBodiesAreCompactWithSortedKeys) {
  LoopbackServer server;
  Seen seen;
  server.server.Post("/v1/echo", [&](const httplib::Request& req, httplib::Response& res) {
    seen.record(req);
    res.set_content(R"({"ok":true})", "application/json");
  });
  auto client = CloudClient::make(server.base(), "T");
  json::Value body = {{"zeta", 1}, {"alpha", {{"b", "x y"}, {"a", nullptr}}}, {"Mid", {1, 2}}};
  auto answer = client.send(CloudRequest::post("/v1/echo", body));
  ASSERT_TRUE(answer.has_value()) << answer.error().message();
  EXPECT_EQ(seen.body, R"({"Mid":[1,2],"alpha":{"a":null,"b":"x y"},"zeta":1})");
  EXPECT_EQ(seen.content_type, "application/json");
}

TEST(CloudClientTest, ErrorBodiesAreCutAtThreeHundredBytesOnACharacterBoundary) {
  struct Case {
    std::string body;
    std::string expected;
    std::string reason;
  };
  const std::string e_acute = "\xC3\xA9";
  const Case cases[] = {
      {std::string(300, 'a'), std::string(300, 'a'), "300 bytes are kept whole"},
      {std::string(301, 'a'), std::string(300, 'a') + "\u2026", "301 bytes are cut to 300"},
      {std::string(299, 'a') + e_acute + "zz", std::string(299, 'a') + "\u2026",
       "a character across byte 300 moves the cut back"},
      {std::string(298, 'a') + e_acute + "zz", std::string(298, 'a') + e_acute + "\u2026",
       "a character ending at byte 300 stays"},
  };
  LoopbackServer server;
  std::string current;
  server.server.Get("/v1/fail", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 402;
    res.set_content(current, "text/plain");
  });
  auto client = CloudClient::without_session(server.base(), std::nullopt);
  for (const auto& c : cases) {
    current = c.body;
    auto answer = client.send(CloudRequest::get("/v1/fail"));
    ASSERT_FALSE(answer.has_value()) << c.reason;
    const auto* failure = answer.error().get_if<CloudError::Server>();
    ASSERT_NE(failure, nullptr) << c.reason;
    EXPECT_EQ(failure->status, 402);
    EXPECT_EQ(failure->body, c.expected) << c.reason;
    EXPECT_EQ(answer.error().message(), "server returned 402: " + c.expected) << c.reason;
  }
}

TEST(CloudClientTest, RetryableStatusesAndDisplayTexts) {
  for (int status : {400, 401, 402, 403, 404, 499})
    EXPECT_FALSE(CloudError::server(static_cast<std::uint16_t>(status), "").retryable()) << status;
  for (int status : {429, 500, 502, 503, 599})
    EXPECT_TRUE(CloudError::server(static_cast<std::uint16_t>(status), "").retryable()) << status;

  EXPECT_EQ(CloudError::network("x: y").message(), "network: x: y");
  EXPECT_EQ(CloudError::bad_response("z").message(), "bad response: z");
  EXPECT_EQ(CloudError::io(models::IoError::other("disk")).message(), "io: disk");
  EXPECT_EQ(CloudError(CloudError::Cancelled{}).message(), "cancelled");
  EXPECT_EQ(CloudError::from_http("u", HttpFailure{HttpFailure::Status{503, std::nullopt}}).message(),
            "server returned 503: <unreadable error body>");
  EXPECT_EQ(CloudError::from_http("u", HttpFailure{HttpFailure::Transport{"refused"}}).message(),
            "network: u: refused");
}

TEST(CloudClientTest, ContextDropsQueryFragmentAndUserInformation) {
  EXPECT_EQ(url_context("https://h/p?q=secret#f"), "https://h/p");
  EXPECT_EQ(url_context("https://user:pw@h:1/p?x"), "https://h:1/p");
  EXPECT_EQ(url_context("https://h/p@q"), "https://h/p@q");
}

TEST(CloudClientTest, TextBodiesAreCappedAtTenMebibytes) {
  LoopbackServer server;
  server.server.Get("/big", [](const httplib::Request& req, httplib::Response& res) {
    const std::size_t size = req.get_param_value("n") == "over" ? text_body_limit + 1 : text_body_limit;
    res.set_content(std::string(size, 'x'), "application/octet-stream");
  });
  auto client = CloudClient::without_session(server.base(), std::nullopt);

  auto at_limit = client.send(CloudRequest::get("/big?n=at"));
  ASSERT_TRUE(at_limit.has_value()) << at_limit.error().message();
  EXPECT_EQ(at_limit->body.size(), text_body_limit);

  auto over = client.send(CloudRequest::get("/big?n=over"));
  ASSERT_FALSE(over.has_value());
  EXPECT_TRUE(over.error().is<CloudError::Network>());
  EXPECT_EQ(over.error().message(), "network: " + server.url("/big") + ": reading body: response too big for into_string");

  auto streamed = client.send(CloudRequest::get("/big?n=over", BodyStyle::Streaming));
  ASSERT_FALSE(streamed.has_value());
  EXPECT_TRUE(streamed.error().is<CloudError::BadResponse>()) << streamed.error().message();
}

TEST(CloudClientTest, RedirectsDropTheTokenAndStayOnHttp) {
  LoopbackServer server;
  Seen target;
  server.server.Get("/v1/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/v1/here"); });
  server.server.Get("/v1/here", [&](const httplib::Request& req, httplib::Response& res) {
    target.record(req);
    res.set_content("{}", "application/json");
  });
  server.server.Get("/v1/file", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("file:///etc/passwd");
  });
  server.server.Get(R"(/v1/loop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_redirect("/v1/loop/" + std::to_string(std::stoi(req.matches[1]) + 1));
  });
  auto client = CloudClient::make(server.base(), "T");

  auto moved = client.send(CloudRequest::get("/v1/moved"));
  ASSERT_TRUE(moved.has_value()) << moved.error().message();
  EXPECT_EQ(target.hits, 1);
  EXPECT_TRUE(target.authorization.empty());

  auto file = client.send(CloudRequest::get("/v1/file"));
  ASSERT_FALSE(file.has_value());
  EXPECT_TRUE(file.error().is<CloudError::Network>()) << file.error().message();

  // Five redirects are followed; the sixth is one too many.
  auto five = client.send(CloudRequest::get("/v1/loop/0"));
  ASSERT_FALSE(five.has_value());
  EXPECT_NE(five.error().message().find("too many redirects"), std::string::npos) << five.error().message();
  EXPECT_EQ(five.error().message().find("Bearer"), std::string::npos);
}

TEST(CloudClientTest, WholeRequestDeadlineCoversTheBody) {
  LoopbackServer server;
  std::atomic<bool> stop{false};
  server.server.Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json", [&](std::size_t, httplib::DataSink& sink) {
      for (int i = 0; i < 100 && !stop; ++i) {
        if (!sink.write(" ", 1)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      sink.done();
      return true;
    });
  });
  auto client = CloudClient::without_session(server.base(), std::nullopt, ClientOptions{.deadline = std::chrono::milliseconds(300)});
  auto answer = client.send(CloudRequest::get("/slow"));
  stop = true;
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().is<CloudError::Network>());
  EXPECT_TRUE(answer.error().message().starts_with("network: " + server.url("/slow") + ": reading body: "))
      << answer.error().message();
}

TEST(CloudClientTest, ARaisedCancelFlagEndsARequestTheServerHoldsOpen) {
  LoopbackServer server;
  std::mutex mutex;
  std::condition_variable changed;
  bool arrived = false;
  bool release = false;
  server.server.Get("/held", [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(mutex);
    arrived = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
    res.set_content("{}", "application/json");
  });
  std::atomic<bool> cancel{false};
  ClientOptions options;
  options.deadline = std::chrono::hours(1);  // only the flag can end the request
  options.cancel = &cancel;
  auto client = CloudClient::without_session(server.base(), std::nullopt, options);
  std::thread canceller([&] {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return arrived; });
    cancel = true;
  });
  auto answer = client.send(CloudRequest::get("/held"));  // a request deaf to the flag hangs here
  canceller.join();
  {
    const std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().is<CloudError::Cancelled>()) << answer.error().message();
}

TEST(CloudClientTest, RefusedConnectionIsANetworkError) {
  std::string base;
  {
    LoopbackServer gone;
    base = gone.base();
  }
  auto answer = CloudClient::without_session(base, std::nullopt).send(CloudRequest::get("/v1/x?token=abc"));
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().is<CloudError::Network>());
  EXPECT_TRUE(answer.error().message().starts_with("network: " + base + "/v1/x: ")) << answer.error().message();
}

TEST(CloudClientTest, LatestVersionRecordFollowsTheReaderRules) {
  struct Case {
    std::string body;
    std::string error;  // empty: reads
    std::string reason;
  };
  const Case cases[] = {
      {R"({"note":null,"extra":[1],"download_url":"https://d","version":"1.2.0"})", "", "any order, unknown skipped"},
      {R"(["1.2.0","https://d"])", "", "array form, trailing optional left out"},
      {R"({"version":"1.2.0"})", "missing field `download_url`", "required field missing"},
      {R"({"version":"1","version":"2","download_url":"d"})", "duplicate field `version`", "key given twice"},
      {R"({"version":1,"download_url":"d"})", "invalid type", "wrong JSON type"},
  };
  LoopbackServer server;
  std::string current;
  server.server.Get("/v1/app/latest-version", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(current, "application/json");
  });
  auto client = CloudClient::without_session(server.base(), std::nullopt);
  for (const auto& c : cases) {
    current = c.body;
    auto answer = check_latest_version(client);
    if (c.error.empty()) {
      ASSERT_TRUE(answer.has_value()) << c.reason << ": " << answer.error().message();
      EXPECT_EQ(*answer, (LatestVersion{"1.2.0", "https://d", std::nullopt})) << c.reason;
    } else {
      ASSERT_FALSE(answer.has_value()) << c.reason;
      EXPECT_TRUE(answer.error().is<CloudError::BadResponse>()) << c.reason;
      EXPECT_TRUE(answer.error().message().starts_with("bad response: " + server.url("/v1/app/latest-version") + ": "))
          << answer.error().message();
      EXPECT_NE(answer.error().message().find(c.error), std::string::npos) << c.reason << ": " << answer.error().message();
    }
  }
}

TEST(CloudClientTest, StreamedBodiesReportFailedToReadJson) {
  LoopbackServer server;
  server.server.Get("/v1/jobs/1", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{not json", "application/json");
  });
  auto client = CloudClient::make(server.base(), "T");
  auto answer = client.request_record(CloudRequest::get("/v1/jobs/1", BodyStyle::Streaming), read_latest_version);
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().message().starts_with("bad response: " + server.url("/v1/jobs/1") + ": Failed to read JSON: "))
      << answer.error().message();
}

}  // namespace
}  // namespace morvane::cloud
