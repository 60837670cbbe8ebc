#include "desktop/account/worker.hpp"

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/account/access.hpp"
#include "desktop/account/update.hpp"
#include "tests/cloud/fake_auth_clock.hpp"
#include "tests/cloud/loopback_server.hpp"
#include "tests/support/log_capture.hpp"

namespace morvane::desktop::account {
namespace {

using cloud::testing::FakeAuthClock;
using cloud::testing::LoopbackServer;
using cloud::testing::make_jwt;
using morvane::testing::captured_logs;

// Closures queue up until the test, standing in for the UI thread, drains them.
class QueuePoster final : public UiPoster {
 public:
  std::expected<void, EventLoopError> post(UiClosure closure) override {
    std::lock_guard lock(mutex_);
    if (closed_) return std::unexpected(EventLoopError{"event loop has ended"});
    queue_.push_back(std::move(closure));
    return {};
  }
  bool on_ui_thread() const override { return std::this_thread::get_id() == ui_thread_; }
  void drain() {
    for (;;) {
      UiClosure next;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return;
        next = std::move(queue_.front());
        queue_.pop_front();
      }
      next();
    }
  }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }

 private:
  std::mutex mutex_;
  std::deque<UiClosure> queue_;
  bool closed_ = false;
  std::thread::id ui_thread_ = std::this_thread::get_id();
};

class RecordingOpener final : public ExternalOpener {
 public:
  std::expected<void, std::string> open(const ExternalTarget& target) override {
    std::lock_guard lock(mutex);
    opened.push_back(target.text);
    return {};
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex);
    return opened;
  }
  std::mutex mutex;
  std::vector<std::string> opened;
};

// The maker's sign-in service and API on one loopback server.
struct FakeCloud {
  LoopbackServer server;
  FakeAuthClock* clock;
  std::mutex mutex;
  std::map<std::string, int> hits;
  std::vector<std::string> bearers;  // of every authorised request, in order
  std::string device_code_answer = R"({"device_code":"dc","user_code":"WXYZ-1234",)"
                                   R"("verification_uri":"https://example.com/device",)"
                                   R"("verification_uri_complete":"https://example.com/device?code=WXYZ-1234",)"
                                   R"("interval":5,"expires_in":600})";
  std::pair<int, std::string> poll_answer{200, R"({"access_token":"device-token"})"};
  int token_status = 200;
  std::string session_token = make_jwt(R"({"exp":1700003600})");
  std::string me = R"({"id":"u1","email":"ada@example.com","display_name":"Ada","provider":"github"})";
  int balance_status = 200;
  std::string balance = R"({"credits":5000000000})";
  int latest_status = 200;
  std::string latest = R"({"version":"0.1.0","download_url":"https://example.com/download","note":null})";

  explicit FakeCloud(FakeAuthClock& c) : clock(&c) {
    auto& s = server.server;
    s.Post("/api/auth/device/code", [this](const httplib::Request& req, httplib::Response& res) {
      count(req);
      res.set_content(device_code_answer, "application/json");
    });
    s.Post("/api/auth/device/token", [this](const httplib::Request& req, httplib::Response& res) {
      count(req);
      std::lock_guard lock(mutex);
      res.status = poll_answer.first;
      res.set_content(poll_answer.second, "application/json");
    });
    s.Get("/api/auth/token", [this](const httplib::Request& req, httplib::Response& res) {
      count(req);
      std::lock_guard lock(mutex);
      res.status = token_status;
      res.set_content(token_status >= 400 ? std::string("unauthorized") : R"({"token":")" + session_token + "\"}",
                      "application/json");
    });
    s.Post("/api/auth/sign-out", [this](const httplib::Request& req, httplib::Response& res) {
      count(req);
      res.status = 204;
    });
    s.Get("/v1/me", [this](const httplib::Request& req, httplib::Response& res) {
      count(req);
      std::lock_guard lock(mutex);
      res.set_content(me, "application/json");
    });
    s.Get("/v1/credits/balance", [this](const httplib::Request& req, httplib::Response& res) {
      count(req);
      std::lock_guard lock(mutex);
      res.status = balance_status;
      res.set_content(balance, "application/json");
    });
    s.Get("/v1/app/latest-version", [this](const httplib::Request& req, httplib::Response& res) {
      count(req);
      std::lock_guard lock(mutex);
      res.status = latest_status;
      res.set_content(latest, "application/json");
    });
  }

  void count(const httplib::Request& req) {
    std::lock_guard lock(mutex);
    ++hits[req.path];
    if (req.has_header("Authorization")) bearers.push_back(req.get_header_value("Authorization"));
  }
  int hit(const std::string& path) {
    std::lock_guard lock(mutex);
    return hits[path];
  }
  int sign_in_hits() {
    std::lock_guard lock(mutex);
    int n = 0;
    for (const auto& [path, count] : hits) {
      if (path.starts_with("/api/auth/")) n += count;
    }
    return n;
  }
};

cloud::EndpointSources sources_for(std::string api, std::string auth) {
  return cloud::EndpointSources{
      .settings_path = "/nonexistent/morvane/config.toml",
      .env = [api = std::move(api), auth = std::move(auth)](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "MORVANE_API_BASE") return api;
        if (std::string_view(name) == "MORVANE_AUTH_BASE") return auth;
        return std::nullopt;
      }};
}

// One account worker context run on the test thread.
struct Harness {
  FakeAuthClock clock;
  FakeCloud cloud{clock};
  cloud::MemoryCredentialStore store;
  std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
  std::shared_ptr<QueuePoster> poster = std::make_shared<QueuePoster>();
  AccountState state;
  std::shared_ptr<AccountView> view = std::make_shared<AccountStateView>(state);
  AccountContext ctx;

  explicit Harness(std::optional<std::string> auth_base = std::nullopt) {
    AccountServices services;
    services.store = &store;
    services.clock = &clock;
    services.opener = opener;
    services.endpoints = sources_for(cloud.server.base(), auth_base.value_or(cloud.server.base()));
    ctx = make_account_context(poster, UiHandle<AccountView>::bind_here(view), std::move(services));
  }

  void run(AccountRequest request) {
    run_account_request(ctx, request);
    poster->drain();
  }
  void store_session(std::uint64_t expires_in) {
    ASSERT_TRUE(cloud::store_session(cloud::StoredSession{"access", "device-token", clock.unix_now() + expires_in},
                                     store)
                    .has_value());
  }
  bool has_entry() const { return store.secret(cloud::session_service, cloud::session_user).has_value(); }
};

TEST(AccountWorkerTest, StartWithoutSessionOnlyChecksForUpdates) {
  Harness h;
  h.run(AccountRequest::LoadAtStart);
  EXPECT_EQ(h.cloud.sign_in_hits(), 0);
  EXPECT_EQ(h.cloud.hit("/v1/me"), 0);
  EXPECT_EQ(h.cloud.hit("/v1/app/latest-version"), 1);
  EXPECT_EQ(h.state.state, "signed-out");
  EXPECT_FALSE(h.state.update_available);
}

TEST(AccountWorkerTest, StartWithAValidSessionShowsTheProfileWithCappedCredits) {
  Harness h;
  h.store_session(3600);
  h.run(AccountRequest::LoadAtStart);
  EXPECT_EQ(h.cloud.sign_in_hits(), 0) << "no refresh needed";
  EXPECT_EQ(h.state.state, "signed-in");
  EXPECT_EQ(h.state.account_label, "ada@example.com");
  EXPECT_EQ(h.state.provider, "github");
  EXPECT_EQ(h.state.credits, 2147483647);
  EXPECT_TRUE(h.state.has_credits);
  EXPECT_EQ(h.cloud.bearers, (std::vector<std::string>{"Bearer access", "Bearer access"}));

  // A refresh with an empty e-mail and a failing balance.
  h.cloud.me = R"({"id":"u1","email":"","display_name":"Ada L"})";
  h.cloud.balance_status = 500;
  h.run(AccountRequest::Refresh);
  EXPECT_EQ(h.state.account_label, "Ada L");
  EXPECT_EQ(h.state.provider, "");
  EXPECT_EQ(h.state.credits, 2147483647) << "unchanged";
  EXPECT_FALSE(h.state.has_credits);
}

TEST(AccountWorkerTest, ExpiringSessionRejectedAtStartIsSignedOutAndDeleted) {
  Harness h;
  h.store_session(30);
  h.cloud.token_status = 401;
  h.run(AccountRequest::LoadAtStart);
  EXPECT_FALSE(captured_logs("stored session rejected, signing out: server returned 401: unauthorized").empty());
  EXPECT_FALSE(h.has_entry());
  EXPECT_EQ(h.cloud.hit("/v1/me"), 0);
  EXPECT_EQ(h.cloud.hit("/v1/app/latest-version"), 1);
  EXPECT_EQ(h.state.state, "signed-out");
}

TEST(AccountWorkerTest, OfflineRefreshAtStartKeepsTheEntry) {
  std::string dead_base;
  {
    LoopbackServer gone;
    dead_base = gone.base();
  }
  Harness h(dead_base);
  h.store_session(30);
  h.run(AccountRequest::LoadAtStart);
  EXPECT_FALSE(captured_logs("session refresh failed (offline?): network: " + dead_base).empty());
  EXPECT_TRUE(h.has_entry());
  EXPECT_EQ(h.state.state, "signed-out");
  EXPECT_EQ(h.cloud.hit("/v1/app/latest-version"), 1);
}

TEST(AccountWorkerTest, ExpiringSessionIsRefreshedAndStoredAtStart) {
  Harness h;
  h.store_session(60);
  h.run(AccountRequest::LoadAtStart);
  EXPECT_EQ(h.cloud.hit("/api/auth/token"), 1);
  EXPECT_EQ(h.state.state, "signed-in");
  const auto stored = cloud::load_stored_session(h.store);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->access_token, h.cloud.session_token);
  EXPECT_EQ(stored->refresh_token, "device-token");
  EXPECT_EQ(h.cloud.bearers.back(), "Bearer " + h.cloud.session_token);
}

TEST(AccountWorkerTest, SignInShowsTheCodeOpensTheBrowserAndStoresTheSession) {
  Harness h;
  h.run(AccountRequest::SignIn);
  EXPECT_EQ(h.opener->seen(), std::vector<std::string>{"https://example.com/device?code=WXYZ-1234"});
  EXPECT_FALSE(captured_logs("signed in via the browser device flow").empty());
  EXPECT_EQ(h.state.state, "signed-in");
  EXPECT_EQ(h.state.user_code, "");
  EXPECT_EQ(h.state.message, "");
  const auto stored = cloud::load_stored_session(h.store);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->refresh_token, "device-token");
  EXPECT_EQ(stored->expires_at, 1700003600u);
  EXPECT_EQ(h.clock.elapsed(), 5.0) << "one interval before the first poll";
  for (const auto& line : captured_logs("")) {
    EXPECT_EQ(line.find("device-token"), std::string::npos) << line;
    EXPECT_EQ(line.find(h.cloud.session_token), std::string::npos) << line;
  }

  // A sign-out revokes the device token and clears everything.
  h.run(AccountRequest::SignOut);
  EXPECT_EQ(h.cloud.hit("/api/auth/sign-out"), 1);
  EXPECT_EQ(h.cloud.bearers.back(), "Bearer device-token");
  EXPECT_FALSE(h.has_entry());
  EXPECT_EQ(h.state.state, "signed-out");
  EXPECT_EQ(h.state.account_label, "");
  EXPECT_EQ(h.state.credits, 0);
  EXPECT_FALSE(h.state.has_credits);

  // Signed out already: no request, the UI reset again.
  h.run(AccountRequest::SignOut);
  EXPECT_EQ(h.cloud.hit("/api/auth/sign-out"), 1);
  h.run(AccountRequest::Refresh);
  EXPECT_EQ(h.cloud.hit("/v1/me"), 1) << "refresh while signed out does nothing";
}

TEST(AccountWorkerTest, ProfileLoadRefreshesAnExpiringSessionFirst) {
  Harness h;
  h.store_session(3600);
  h.run(AccountRequest::LoadAtStart);
  ASSERT_EQ(h.state.state, "signed-in");

  h.clock.set_unix(FakeAuthClock::default_unix + 3550);
  h.cloud.token_status = 500;
  h.run(AccountRequest::Refresh);
  EXPECT_FALSE(captured_logs("token refresh failed: server returned 500: unauthorized").empty());
  EXPECT_EQ(h.cloud.hit("/v1/me"), 1) << "no profile request after a failed refresh";
  EXPECT_EQ(h.state.state, "signed-in");

  h.cloud.token_status = 200;
  h.store.set_failures({.open = {}, .read = {}, .write = "read-only", .remove = {}});
  h.run(AccountRequest::Refresh);
  EXPECT_EQ(h.cloud.hit("/v1/me"), 2);
  EXPECT_EQ(h.cloud.bearers.back(), "Bearer " + h.cloud.session_token);
  EXPECT_FALSE(captured_logs("keychain store after refresh failed: io: keychain write: read-only").empty());
}

TEST(AccountWorkerTest, SignInSurvivesAFailedKeychainStore) {
  Harness h;
  h.store.set_failures({.open = {}, .read = {}, .write = "locked", .remove = {}});
  h.run(AccountRequest::SignIn);
  EXPECT_FALSE(
      captured_logs("keychain store failed (session won't survive restart): io: keychain write: locked").empty());
  EXPECT_EQ(h.state.state, "signed-in");
  EXPECT_EQ(h.cloud.hit("/v1/me"), 1);
}

TEST(AccountWorkerTest, SignInFailuresAreShownAndLeaveTheUserSignedOut) {
  struct Case {
    std::pair<int, std::string> poll;
    std::string message;
  };
  const Case cases[] = {
      {{400, R"({"error":"access_denied"})"}, "Sign-in failed: sign-in was denied in the browser."},
      {{400, R"({"error":"authorization_pending"})"}, "Sign-in timed out — try again."},
  };
  for (const auto& c : cases) {
    Harness h;
    h.cloud.poll_answer = c.poll;
    h.run(AccountRequest::SignIn);
    EXPECT_EQ(h.state.message, c.message);
    EXPECT_EQ(h.state.state, "signed-out");
    EXPECT_EQ(h.state.user_code, "");
    EXPECT_FALSE(h.has_entry());
    EXPECT_FALSE(captured_logs("sign-in failed: ").empty());
  }
}

TEST(AccountWorkerTest, UnopenableVerificationPagesAreLoggedAndPollingGoesOn) {
  Harness h;
  h.cloud.device_code_answer = R"({"device_code":"dc","user_code":"C","interval":1})";
  h.run(AccountRequest::SignIn);
  EXPECT_FALSE(captured_logs("failed to open browser: external target must not be empty").empty());
  EXPECT_TRUE(h.opener->seen().empty());
  EXPECT_EQ(h.cloud.hit("/api/auth/device/token"), 1);
  EXPECT_EQ(h.state.state, "signed-in");

  Harness fallback;
  fallback.cloud.device_code_answer =
      R"({"device_code":"dc","user_code":"C","verification_uri":"https://example.com/d","verification_uri_complete":""})";
  fallback.run(AccountRequest::SignIn);
  EXPECT_EQ(fallback.opener->seen(), std::vector<std::string>{"https://example.com/d"});
}

TEST(AccountWorkerTest, SignInFailureTexts) {
  const std::pair<cloud::CloudError, std::string> cases[] = {
      {cloud::CloudError::network("x"), "Couldn't reach the Morvane service — check your connection."},
      {cloud::CloudError::server(429, "slow"), "Sign-in was rejected (429)."},
      {cloud::CloudError::bad_response("the sign-in code expired — try again"),
       "Sign-in failed: the sign-in code expired — try again."},
      {cloud::CloudError::io(models::IoError::other("disk")), "Sign-in failed — try again."},
      {cloud::CloudError(cloud::CloudError::Cancelled{}), "Sign-in timed out — try again."},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(sign_in_failure_text(error), text);
}

TEST(AccountWorkerTest, ProfileErrorsKeepTheState) {
  Harness h;
  h.store_session(3600);
  h.cloud.me = R"({"email":"no id"})";
  h.run(AccountRequest::LoadAtStart);
  EXPECT_EQ(h.state.state, "signed-out");
  EXPECT_TRUE(h.state.message.starts_with("Couldn't load the account: bad response: ")) << h.state.message;
  EXPECT_FALSE(captured_logs("GET /v1/me failed: ").empty());
}

TEST(AccountWorkerTest, UpdateNoticeOnlyForNewerReleases) {
  struct Case {
    std::string version;
    bool notice;
  };
  const Case cases[] = {
      {"0.1.1", true}, {"1.0.0-beta.1", true}, {"0.7", true}, {"0.1.0", false}, {"0.0.9", false}, {"latest", false},
  };
  for (const auto& c : cases) {
    Harness h;
    h.cloud.latest = R"({"version":")" + c.version + R"(","download_url":"https://example.com/dl"})";
    h.run(AccountRequest::LoadAtStart);
    EXPECT_EQ(h.state.update_available, c.notice) << c.version;
    h.run(AccountRequest::OpenUpdatePage);
    if (c.notice) {
      EXPECT_EQ(h.state.latest_version, c.version);
      EXPECT_FALSE(captured_logs("update available: " + c.version + " (running 0.1.0-alpha.0)").empty());
      EXPECT_EQ(h.opener->seen(), std::vector<std::string>{"https://example.com/dl"});
    } else {
      EXPECT_TRUE(h.opener->seen().empty()) << c.version;
    }
  }

  Harness down;
  down.cloud.latest_status = 503;
  down.run(AccountRequest::LoadAtStart);
  down.run(AccountRequest::OpenUpdatePage);
  EXPECT_FALSE(captured_logs("update check skipped: server returned 503").empty());
  EXPECT_FALSE(down.state.update_available);
  EXPECT_TRUE(down.opener->seen().empty());

  Harness odd_page;
  odd_page.cloud.latest = R"({"version":"9.0.0","download_url":"file:///etc/passwd"})";
  odd_page.run(AccountRequest::LoadAtStart);
  odd_page.run(AccountRequest::OpenUpdatePage);
  EXPECT_TRUE(odd_page.state.update_available);
  EXPECT_TRUE(odd_page.opener->seen().empty());
  EXPECT_FALSE(captured_logs("failed to open browser: external URLs must use http or https").empty());
}

TEST(AccountWorkerTest, AccountPageIsTheSignInBaseAsConfigured) {
  Harness h(std::string("https://example.com/"));
  h.run(AccountRequest::OpenAccountPage);
  EXPECT_EQ(h.opener->seen(), std::vector<std::string>{"https://example.com//account"});
}

TEST(AccountWorkerTest, UpdatesAfterTheEventLoopEndedAreLogged) {
  Harness h;
  h.poster->close();
  h.run(AccountRequest::SignOut);
  EXPECT_FALSE(captured_logs("account UI update failed: event loop has ended").empty());
}

TEST(AccountWorkerTest, WorkerThreadRunsRequestsUntilTheSendersAreGone) {
  FakeAuthClock clock;
  FakeCloud cloud(clock);
  cloud::MemoryCredentialStore store;
  auto poster = std::make_shared<QueuePoster>();
  AccountState state;
  auto view = std::make_shared<AccountStateView>(state);
  AccountServices services;
  services.store = &store;
  services.clock = &clock;
  services.opener = std::make_shared<RecordingOpener>();
  services.endpoints = sources_for(cloud.server.base(), cloud.server.base());
  auto worker = spawn_account_worker(poster, UiHandle<AccountView>::bind_here(view), std::move(services));
  ASSERT_TRUE(worker.has_value());
  ASSERT_TRUE(worker->requests.send(AccountRequest::LoadAtStart).has_value());
  ASSERT_TRUE(worker->requests.send(AccountRequest::SignIn).has_value());
  { auto drop = std::move(worker->requests); }
  worker->thread.join();
  poster->drain();
  EXPECT_EQ(cloud.hit("/v1/app/latest-version"), 1);
  EXPECT_EQ(state.state, "signed-in");
}

TEST(AccountAccessTest, ManagedProviderGetsTheBaseAndAToken) {
  FakeAuthClock clock;
  FakeCloud cloud(clock);
  cloud::MemoryCredentialStore store;
  CloudAccountAccess access(store, clock, sources_for("https://api.example.com", cloud.server.base()));
  EXPECT_EQ(access.api_base_url(), "https://api.example.com");
  EXPECT_EQ(access.current_access_token(), std::unexpected(std::string(cloud::not_signed_in_text)));
  ASSERT_TRUE(cloud::store_session(cloud::StoredSession{"a", "device-token", clock.unix_now() + 10}, store));
  EXPECT_EQ(access.current_access_token(), cloud.session_token);
}

TEST(ParseVersionTest, ReleaseTriples) {
  struct Case {
    std::string text;
    std::optional<ReleaseTriple> triple;
  };
  const Case cases[] = {
      {"0.7", ReleaseTriple{0, 7, 0}},
      {"1.2.3.4", ReleaseTriple{1, 2, 3}},
      {"1.2.3+build.7", ReleaseTriple{1, 2, 3}},
      {"0.1.0-alpha.0", ReleaseTriple{0, 1, 0}},
      {"18446744073709551615.0", ReleaseTriple{UINT64_MAX, 0, 0}},
      {"1", std::nullopt},
      {"1..2", std::nullopt},
      {"v1.2.3", std::nullopt},
      {"1.2.x", std::nullopt},
      {"1. 2", std::nullopt},
      {"18446744073709551616.0", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.triple) << c.text;
  EXPECT_GT(*parse_version("1.0.0-beta.1"), *parse_version(own_version));
}

TEST(ExternalTargetTest, OnlyWebAddressesAndExistingAbsolutePaths) {
  struct Case {
    std::string target;
    std::string outcome;  // "url", "path" or the reason
  };
  const Case cases[] = {
      {"  https://example.com/a  ", "url"},
      {"HTTP://example.com", "url"},
      {"/", "path"},
      {"", "external target must not be empty"},
      {" \t", "external target must not be empty"},
      {std::string(8193, 'a'), "external target is too long"},
      {"https://example.com/\x01", "external target contains control characters"},
      {"https://example.com/\xC2\x85" "x", "external target contains control characters"},
      {"file:///etc/passwd", "external URLs must use http or https"},
      {"https://", "external URL is malformed"},
      {"https://a b", "external URL is malformed"},
      {"relative/path", "external path must be absolute"},
      {"/nonexistent/morvane/x", "external path does not exist"},
  };
  for (const auto& c : cases) {
    const auto checked = check_external_url(c.target);
    std::string outcome = checked ? (checked->kind == ExternalTarget::Kind::Url ? "url" : "path") : checked.error();
    EXPECT_EQ(outcome, c.outcome) << c.target.substr(0, 40);
  }
  EXPECT_EQ(check_external_url(" https://x.y ")->text, "https://x.y");
}

TEST(AccountStateTest, CreditsAreCappedToThe32BitRange) {
  EXPECT_EQ(credits_shown(5000000000), 2147483647);
  EXPECT_EQ(credits_shown(-5000000000), -2147483647 - 1);
  EXPECT_EQ(credits_shown(42), 42);
}

TEST(AccountWorkerTest, AStopEndsASignInThatWaitsForTheBrowser) {
  FakeAuthClock unused;
  FakeCloud cloud(unused);
  cloud.poll_answer = {400, R"({"error":"authorization_pending"})"};
  cloud::MemoryCredentialStore store;
  auto poster = std::make_shared<QueuePoster>();
  AccountState state;
  auto view = std::make_shared<AccountStateView>(state);
  AccountServices services;
  services.store = &store;
  services.clock = &cloud::system_auth_clock();  // real waits between polls
  services.opener = std::make_shared<RecordingOpener>();
  services.endpoints = sources_for(cloud.server.base(), cloud.server.base());
  services.sign_in_limit = std::chrono::hours(24);  // only the stop can end the sign-in
  auto worker = spawn_account_worker(poster, UiHandle<AccountView>::bind_here(view), std::move(services));
  ASSERT_TRUE(worker.has_value());
  ASSERT_TRUE(worker->requests.send(AccountRequest::SignIn).has_value());
  while (cloud.hit("/api/auth/device/code") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  worker->thread.stop_and_join();  // the sender is still open: a worker deaf to the stop hangs here
  poster->drain();
  EXPECT_EQ(state.state, "signed-out");
  EXPECT_EQ(state.message, "Sign-in timed out — try again.");
  EXPECT_EQ(cloud.hit("/api/auth/token"), 0) << "no session was exchanged";
}

}  // namespace
}  // namespace morvane::desktop::account
