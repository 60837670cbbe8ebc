#include "cloud/auth.hpp"

#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cloud/fake_auth_clock.hpp"
#include "tests/cloud/loopback_server.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"

namespace morvane::cloud {
namespace {

using testing::FakeAuthClock;
using testing::LoopbackServer;
using testing::make_jwt;

EndpointSources sources_with(const std::filesystem::path& settings, std::map<std::string, std::string> env) {
  return EndpointSources{
      .settings_path = settings,
      .env = [env = std::move(env)](const char* name) -> std::optional<std::string> {
        const auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
      },
  };
}

TEST(EndpointsTest, SettingsThenEnvironmentThenBuiltInWithEmptyCountingAsUnset) {
  morvane::testing::TempDir dir;
  struct Case {
    const char* name;
    std::optional<std::string> settings;  // none: no file
    std::map<std::string, std::string> env;
    std::string api;
    std::string auth;
  };
  const Case cases[] = {
      {"settings win", "[account]\nbase_url = \"https://s.api\"\nauth_base_url = \"https://s.auth\"\n",
       {{"MORVANE_API_BASE", "https://e.api"}, {"MORVANE_AUTH_BASE", "https://e.auth"}}, "https://s.api",
       "https://s.auth"},
      {"empty setting gives the variable", "[account]\nbase_url = \"\"\n",
       {{"MORVANE_API_BASE", "https://e.api"}}, "https://e.api", std::string(builtin_auth_base)},
      {"unparsable file falls back silently", "[account\nbase_url = ",
       {{"MORVANE_API_BASE", "https://e.api"}}, "https://e.api", std::string(builtin_auth_base)},
      {"empty variable gives the built-in endpoint", std::nullopt,
       {{"MORVANE_API_BASE", ""}, {"MORVANE_AUTH_BASE", ""}}, std::string(builtin_api_base),
       std::string(builtin_auth_base)},
      {"a value that is not text is absent", "[account]\nauth_base_url = 5\n",
       {{"MORVANE_AUTH_BASE", "http://127.0.0.1:9/"}}, std::string(builtin_api_base), "http://127.0.0.1:9/"},
  };
  for (const auto& c : cases) {
    const auto path = dir / "config.toml";
    std::filesystem::remove(path);
    if (c.settings) std::ofstream(path) << *c.settings;
    const auto sources = sources_with(path, c.env);
    EXPECT_EQ(api_base_url(sources), c.api) << c.name;
    EXPECT_EQ(auth_base_url(sources), c.auth) << c.name;
  }
  EXPECT_TRUE(builtin_api_base.starts_with("https://"));
  EXPECT_TRUE(builtin_auth_base.starts_with("https://"));
}

TEST(Base64UrlTest, DecodesUnpaddedUrlSafeTextOnly) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"", ""},         {"TQ", "M"},           {"TWE", "Ma"},       {"TWFu", "Man"},
      {"TWFuTQ", "ManM"}, {"-_8", "\xfb\xff"}, {"T", std::nullopt}, {"TQ==", std::nullopt},
      {"+/8", std::nullopt}, {"TW Fu", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_base64url(c.text), c.bytes) << c.text;
}

TEST(TokenLifetimeTest, ExpClaimOrNineHundredSeconds) {
  FakeAuthClock clock;
  const std::uint64_t now = clock.unix_now();
  struct Case {
    const char* name;
    std::string token;
    std::uint64_t lifetime;
  };
  const Case cases[] = {
      {"future exp", make_jwt(R"({"exp":)" + std::to_string(now + 3600) + "}"), 3600},
      {"past exp", make_jwt(R"({"exp":)" + std::to_string(now - 10) + "}"), 0},
      {"exp is now", make_jwt(R"({"exp":)" + std::to_string(now) + "}"), 0},
      {"no dot", "eyJleHAiOjF9", fallback_token_lifetime},
      {"padded payload", "h.eyJleHAiOjE3MDAwMDAxMDB9.s==", 100},
      {"padding in payload", "h.eyJleHAiOjE3MDAwMDAxMDB9==.s", fallback_token_lifetime},
      {"payload not JSON", make_jwt("not json"), fallback_token_lifetime},
      {"exp as float", make_jwt(R"({"exp":1.5e9})"), fallback_token_lifetime},
      {"negative exp", make_jwt(R"({"exp":-5})"), fallback_token_lifetime},
      {"no exp", make_jwt(R"({"sub":"x"})"), fallback_token_lifetime},
      {"text after the object", make_jwt(R"({"exp":1700000100} x)"), fallback_token_lifetime},
      {"white space after the object", make_jwt("{\"exp\":1700000100}\n "), 100},
  };
  for (const auto& c : cases) EXPECT_EQ(token_lifetime(c.token, clock), c.lifetime) << c.name;

  clock.set_unix(-1);
  EXPECT_EQ(token_lifetime(make_jwt(R"({"exp":1})"), clock), fallback_token_lifetime) << "clock before 1970";
}

// A sign-in service: the device code answer and the token poll's answers in
// order (the last one repeats), with the fake clock's time of every poll.
struct SignInService {
  LoopbackServer server;
  FakeAuthClock* clock = nullptr;
  std::mutex mutex;
  std::string device_code_answer;
  std::vector<std::pair<int, std::string>> poll_answers;
  std::vector<double> poll_times;
  std::vector<std::string> poll_bodies;
  std::vector<std::string> code_bodies;
  std::vector<std::string> token_bearers;
  std::string session_token = make_jwt(R"({"exp":1700000600})");
  int token_status = 200;
  std::string token_error_body;

  explicit SignInService(FakeAuthClock& c) : clock(&c) {
    server.server.Post("/api/auth/device/code", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      code_bodies.push_back(req.body);
      res.set_content(device_code_answer, "application/json");
    });
    server.server.Post("/api/auth/device/token", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      poll_times.push_back(clock->elapsed());
      poll_bodies.push_back(req.body);
      const std::size_t i = std::min(poll_times.size() - 1, poll_answers.size() - 1);
      res.status = poll_answers[i].first;
      res.set_content(poll_answers[i].second, "application/json");
    });
    server.server.Get("/api/auth/token", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      token_bearers.push_back(req.get_header_value("Authorization"));
      res.status = token_status;
      if (token_status >= 400) {
        res.set_content(token_error_body, "text/plain");
        return;
      }
      res.set_content(R"({"token":")" + session_token + R"("})", "application/json");
    });
  }

  void device_code(std::uint64_t interval, std::uint64_t expires_in) {
    device_code_answer = R"({"device_code":"dc-secret","user_code":"ABCD-EFGH","verification_uri":"https://v",)"
                         R"("interval":)" + std::to_string(interval) + R"(,"expires_in":)" +
                         std::to_string(expires_in) + "}";
  }
};

const std::string pending = R"({"error":"authorization_pending"})";

TEST(DeviceSignInTest, PollsEveryIntervalAndStopsBeforePassingTheDeadline) {
  FakeAuthClock clock;
  SignInService service(clock);
  service.device_code(5, 12);
  service.poll_answers = {{400, pending}};

  auto flow = request_device_code(service.server.base() + "//");
  ASSERT_TRUE(flow.has_value()) << flow.error().message();
  EXPECT_EQ(flow->base, service.server.base());
  EXPECT_EQ(flow->response.user_code, "ABCD-EFGH");
  EXPECT_EQ(service.code_bodies, std::vector<std::string>{R"({"client_id":"morvane-desktop"})"});

  auto grant = poll_device_token(std::move(*flow), std::chrono::seconds(300), clock);
  ASSERT_FALSE(grant.has_value());
  EXPECT_TRUE(grant.error().is<CloudError::Cancelled>());
  EXPECT_EQ(service.poll_times, (std::vector<double>{5.0, 10.0}));
  EXPECT_EQ(service.poll_bodies.front(),
            R"({"client_id":"morvane-desktop","device_code":"dc-secret",)"
            R"("grant_type":"urn:ietf:params:oauth:grant-type:device_code"})");
}

TEST(DeviceSignInTest, SlowDownGrowsTheIntervalAndApprovalExchangesTheDeviceToken) {
  FakeAuthClock clock;
  SignInService service(clock);
  service.device_code(5, 0);
  service.poll_answers = {{400, R"({"error":"slow_down"})"},
                          {400, R"({"error":"slow_down"})"},
                          {200, R"({"access_token":"device-token","unknown":1})"}};

  auto flow = request_device_code(service.server.base());
  ASSERT_TRUE(flow.has_value());
  auto grant = poll_device_token(std::move(*flow), std::chrono::seconds(300), clock);
  ASSERT_TRUE(grant.has_value()) << grant.error().message();
  EXPECT_EQ(service.poll_times, (std::vector<double>{5.0, 15.0, 30.0}));
  EXPECT_EQ(grant->token, service.session_token);
  EXPECT_EQ(grant->refresh_token, "device-token");
  EXPECT_EQ(grant->expires_in, 600u);
  EXPECT_EQ(service.token_bearers, std::vector<std::string>{"Bearer device-token"});
}

TEST(DeviceSignInTest, DeadlineIsExpiresInBelowTheLimitElseTheLimit) {
  struct Case {
    std::uint64_t interval;
    std::uint64_t expires_in;
    std::size_t polls;  // every `interval` seconds up to the deadline
  };
  const Case cases[] = {
      {10, 120, 12},
      {10, 0, 30},
      {10, 300, 30},
      {10, 1000, 30},
      {10, UINT64_MAX, 30},
      {0, 3, 3},           // no interval: every second
      {UINT64_MAX, 0, 0},  // never fits before the deadline
      {301, 0, 0},
  };
  for (const auto& c : cases) {
    FakeAuthClock clock;
    SignInService service(clock);
    service.device_code(c.interval, c.expires_in);
    service.poll_answers = {{400, pending}};
    auto flow = request_device_code(service.server.base());
    ASSERT_TRUE(flow.has_value());
    auto grant = poll_device_token(std::move(*flow), std::chrono::seconds(300), clock);
    ASSERT_FALSE(grant.has_value());
    EXPECT_TRUE(grant.error().is<CloudError::Cancelled>()) << grant.error().message();
    EXPECT_EQ(service.poll_times.size(), c.polls) << c.interval << " " << c.expires_in;
    EXPECT_LE(clock.elapsed(), 300.0);
  }
}

TEST(DeviceSignInTest, RefusalsAndBadAnswersEndThePoll) {
  struct Case {
    int status;
    std::string body;
    std::string message;
  };
  const Case cases[] = {
      {400, R"({"error":"access_denied"})", "bad response: sign-in was denied in the browser"},
      {400, R"({"error":"expired_token"})", "bad response: the sign-in code expired — try again"},
      {400, R"({"error":"weird_code"})", "bad response: device sign-in failed: weird_code "},
      {403, R"({"error":"weird_code","error_description":"go away"})",
       "bad response: device sign-in failed: weird_code go away"},
      {400, R"({"error_description":null})", "bad response: device sign-in failed:  "},
  };
  for (const auto& c : cases) {
    FakeAuthClock clock;
    SignInService service(clock);
    service.device_code(1, 0);
    service.poll_answers = {{400, pending}, {c.status, c.body}};
    auto flow = request_device_code(service.server.base());
    ASSERT_TRUE(flow.has_value());
    auto grant = poll_device_token(std::move(*flow), std::chrono::seconds(300), clock);
    ASSERT_FALSE(grant.has_value());
    EXPECT_EQ(grant.error().message(), c.message) << c.body;
    EXPECT_EQ(service.poll_times.size(), 2u);
  }

  const std::pair<int, std::string> malformed[] = {
      {502, "<html>bad gateway</html>"},
      {200, R"({"token_type":"bearer"})"},
  };
  for (const auto& [status, body] : malformed) {
    FakeAuthClock clock;
    SignInService service(clock);
    service.device_code(1, 0);
    service.poll_answers = {{status, body}};
    auto flow = request_device_code(service.server.base());
    ASSERT_TRUE(flow.has_value());
    auto grant = poll_device_token(std::move(*flow), std::chrono::seconds(300), clock);
    ASSERT_FALSE(grant.has_value());
    EXPECT_TRUE(grant.error().is<CloudError::BadResponse>()) << body;
    EXPECT_TRUE(grant.error().message().starts_with("bad response: " + service.server.url("/api/auth/device/token")))
        << grant.error().message();
  }
}

TEST(DeviceSignInTest, DeviceCodeAnswerNeedsItsCodes) {
  FakeAuthClock clock;
  SignInService service(clock);
  service.device_code_answer = R"({"user_code":"X"})";
  auto flow = request_device_code(service.server.base());
  ASSERT_FALSE(flow.has_value());
  EXPECT_NE(flow.error().message().find("missing field `device_code`"), std::string::npos) << flow.error().message();
}

TEST(SessionExchangeTest, RefreshHandsBackTheRefreshTokenAndMapsErrors) {
  FakeAuthClock clock;
  SignInService service(clock);
  auto grant = refresh_session(service.server.base() + "/", "refresh-me", clock);
  ASSERT_TRUE(grant.has_value()) << grant.error().message();
  EXPECT_EQ(grant->refresh_token, "refresh-me");
  EXPECT_EQ(grant->expires_in, 600u);
  EXPECT_EQ(service.token_bearers.back(), "Bearer refresh-me");

  service.session_token = "SECRET-SESSION\"";  // the answer breaks off inside the token
  grant = refresh_session(service.server.base(), "refresh-me", clock);
  ASSERT_FALSE(grant.has_value());
  EXPECT_TRUE(grant.error().is<CloudError::BadResponse>());
  EXPECT_EQ(grant.error().message().find("SECRET"), std::string::npos) << grant.error().message();

  service.token_status = 401;
  service.token_error_body = "nope";
  grant = refresh_session(service.server.base(), "refresh-me", clock);
  ASSERT_FALSE(grant.has_value());
  EXPECT_EQ(grant.error().message(), "server returned 401: nope");
}

TEST(SessionExchangeTest, TokensNeverGoOverPlainHttpToAnotherComputer) {
  FakeAuthClock clock;
  const auto refreshed = refresh_session("http://sign-in.example.com", "secret-refresh", clock);
  ASSERT_FALSE(refreshed.has_value());
  EXPECT_TRUE(refreshed.error().is<CloudError::Network>());
  EXPECT_EQ(refreshed.error().message().find("secret-refresh"), std::string::npos);

  const auto out = sign_out("http://sign-in.example.com/", "secret-refresh");
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().message().find("secret-refresh"), std::string::npos);

  const auto code = request_device_code("http://sign-in.example.com");
  ASSERT_FALSE(code.has_value());
  EXPECT_TRUE(code.error().is<CloudError::Network>());

  const auto other_scheme = refresh_session("ftp://127.0.0.1", "secret-refresh", clock);
  ASSERT_FALSE(other_scheme.has_value());
  EXPECT_TRUE(other_scheme.error().is<CloudError::Network>());
}

TEST(SessionExchangeTest, SignOutPostsAnEmptyObjectWithTheBearer) {
  LoopbackServer server;
  std::string bearer, body, content_type;
  server.server.Post("/api/auth/sign-out", [&](const httplib::Request& req, httplib::Response& res) {
    bearer = req.get_header_value("Authorization");
    body = req.body;
    content_type = req.get_header_value("Content-Type");
    res.status = 204;
  });
  ASSERT_TRUE(sign_out(server.base() + "///", "device-token").has_value());
  EXPECT_EQ(bearer, "Bearer device-token");
  EXPECT_EQ(body, "{}");
  EXPECT_EQ(content_type, "application/json");
}

}  // namespace
}  // namespace morvane::cloud
