#include "cloud/token_store.hpp"

#include <unistd.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/cloud/fake_auth_clock.hpp"
#include "tests/cloud/loopback_server.hpp"
#include "tests/support/log_capture.hpp"

namespace morvane::cloud {
namespace {

using morvane::testing::captured_logs;
using testing::FakeAuthClock;
using testing::LoopbackServer;
using testing::make_jwt;

std::optional<std::string> stored_text(const MemoryCredentialStore& store) {
  return store.secret(session_service, session_user);
}

TEST(StoredSessionTest, StoreThenLoadGivesTheSameSessionInItsFixedForm) {
  MemoryCredentialStore store;
  const StoredSession session{.access_token = "acc\"ess", .refresh_token = "réfresh", .expires_at = 1700000000};
  ASSERT_TRUE(store_session(session, store).has_value());
  EXPECT_EQ(stored_text(store), R"({"access_token":"acc\"ess","refresh_token":"réfresh","expires_at":1700000000})");
  EXPECT_EQ(load_stored_session(store), session);

  // Replaced, not appended.
  const StoredSession next{.access_token = "a2", .refresh_token = "r2", .expires_at = 5};
  ASSERT_TRUE(store_session(next, store).has_value());
  EXPECT_EQ(load_stored_session(store), next);
}

TEST(StoredSessionTest, UnreadableEntriesLoadAsSignedOutAndStay) {
  struct Case {
    const char* text;
    bool loads;
  };
  const Case cases[] = {
      {R"({"access_token":"a","refresh_token":"r","expires_at":7,"extra":[1]})", true},
      {R"(["a","r",7])", true},
      {R"({"expires_at":7,"refresh_token":"r","access_token":"a"} )", true},
      {R"({"access_token":"a","refresh_token":"r"})", false},
      {R"({"access_token":"a","refresh_token":"r","expires_at":-1})", false},
      {R"({"access_token":"a","refresh_token":"r","expires_at":1.5})", false},
      {R"({"access_token":"a","access_token":"b","refresh_token":"r","expires_at":7})", false},
      {R"({"access_token":"a","refresh_token":"r","expires_at":7} x)", false},
      {"not json", false},
  };
  for (const auto& c : cases) {
    MemoryCredentialStore store;
    store.set_secret(session_service, session_user, c.text);
    const auto before = captured_logs("stored session unreadable, treating as signed out: ").size();
    const auto session = load_stored_session(store);
    EXPECT_EQ(session.has_value(), c.loads) << c.text;
    if (session) {
      EXPECT_EQ(*session, (StoredSession{"a", "r", 7})) << c.text;
    }
    EXPECT_EQ(captured_logs("stored session unreadable, treating as signed out: ").size(), before + (c.loads ? 0 : 1))
        << c.text;
    EXPECT_EQ(stored_text(store), c.text) << "the entry stays";
  }
}

TEST(StoredSessionTest, UnreadableEntriesAreLoggedWithoutTheirSecrets) {
  const char* texts[] = {
      R"({"access_token":"SECRET-A)",
      R"({"access_token":"SECRET-A"x})",
      R"(["SECRET-A","SECRET-R","SECRET-E"])",
      R"({"access_token":"a","refresh_token":"r","expires_at":7} SECRET-TAIL)",
  };
  for (const char* text : texts) {
    MemoryCredentialStore store;
    store.set_secret(session_service, session_user, text);
    EXPECT_EQ(load_stored_session(store), std::nullopt) << text;
  }
  const auto lines = captured_logs("stored session unreadable");
  ASSERT_FALSE(lines.empty());
  for (const auto& line : lines) EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
  EXPECT_EQ(redact_parse_message(R"(invalid type: string "x\"y", expected u64)"),
            R"(invalid type: string "…", expected u64)");
  EXPECT_EQ(redact_parse_message("syntax error while parsing value - invalid literal; last read: '7} S'; "
                                 "expected end of input at line 1 column 57"),
            "syntax error while parsing value - invalid literal at line 1 column 57");
}

TEST(StoredSessionTest, ExpiryRulesSaturate) {
  FakeAuthClock clock;
  const std::uint64_t now = clock.unix_now();
  EXPECT_TRUE((StoredSession{"a", "r", now + 60}).expires_soon(clock));
  EXPECT_FALSE((StoredSession{"a", "r", now + 61}).expires_soon(clock));
  EXPECT_TRUE((StoredSession{"a", "r", now - 1}).expires_soon(clock));

  EXPECT_EQ(StoredSession::from_token(SessionGrant{"t", "r", 100}, clock).expires_at, now + 100);
  EXPECT_EQ(StoredSession::from_token(SessionGrant{"t", "r", UINT64_MAX}, clock).expires_at, UINT64_MAX);
  const auto session = StoredSession::from_token(SessionGrant{"t", "r", 100}, clock);
  EXPECT_EQ(session.access_token, "t");
  EXPECT_EQ(session.refresh_token, "r");

  clock.set_unix(-5);  // before 1970
  EXPECT_EQ(StoredSession::from_token(SessionGrant{"t", "r", 100}, clock).expires_at, 100u);
  EXPECT_TRUE((StoredSession{"a", "r", 60}).expires_soon(clock));
  EXPECT_FALSE((StoredSession{"a", "r", 61}).expires_soon(clock));
}

TEST(StoredSessionTest, SessionsOverTheStoreLimitAreRefusedAndTheEarlierEntryStays) {
  MemoryCredentialStore store;
  const StoredSession earlier{"a", "r", 1};
  ASSERT_TRUE(store_session(earlier, store).has_value());

  // The fixed form around the tokens: {"access_token":"","refresh_token":"","expires_at":1}
  const std::size_t frame = std::string(R"({"access_token":"","refresh_token":"","expires_at":1})").size();
  const StoredSession at_limit{std::string(session_secret_limit_utf16 - frame, 'x'), "", 1};
  ASSERT_TRUE(store_session(at_limit, store).has_value());
  ASSERT_TRUE(store_session(earlier, store).has_value());

  // One character outside the basic plane takes two UTF-16 code units.
  const StoredSession over{std::string(session_secret_limit_utf16 - frame - 1, 'x') + "\xF0\x9F\x8E\xAC", "", 1};
  const auto stored = store_session(over, store);
  ASSERT_FALSE(stored.has_value());
  EXPECT_TRUE(stored.error().message().starts_with("io: keychain write: ")) << stored.error().message();
  EXPECT_EQ(stored.error().message().find("xxxx"), std::string::npos) << "no token in the text";
  EXPECT_EQ(load_stored_session(store), earlier);

  const StoredSession not_utf8{"\xFF", "r", 1};
  const auto serialised = store_session(not_utf8, store);
  ASSERT_FALSE(serialised.has_value());
  EXPECT_TRUE(serialised.error().message().starts_with("bad response: session serialize: "));
}

TEST(StoredSessionTest, StoreFailuresAreReportedOrLogged) {
  {
    MemoryCredentialStore store;
    store.set_failures({.open = "no bus", .read = {}, .write = {}, .remove = {}});
    EXPECT_EQ(load_stored_session(store), std::nullopt);
    EXPECT_FALSE(captured_logs("keychain unavailable, treating as signed out: io: keychain unavailable: no bus").empty());
    const auto stored = store_session(StoredSession{"a", "r", 1}, store);
    ASSERT_FALSE(stored.has_value());
    EXPECT_EQ(stored.error().message(), "io: keychain unavailable: no bus");
    delete_stored_session(store);  // silent
  }
  {
    MemoryCredentialStore store;
    store.set_secret(session_service, session_user, R"(["a","r",1])");
    store.set_failures({.open = {}, .read = "locked", .write = "read-only", .remove = "busy"});
    EXPECT_EQ(load_stored_session(store), std::nullopt);
    EXPECT_FALSE(captured_logs("keychain read failed, treating as signed out: locked").empty());
    const auto stored = store_session(StoredSession{"a", "r", 1}, store);
    ASSERT_FALSE(stored.has_value());
    EXPECT_EQ(stored.error().message(), "io: keychain write: read-only");
    delete_stored_session(store);
    EXPECT_FALSE(captured_logs("keychain delete failed: busy").empty());
  }
  {
    MemoryCredentialStore store;
    const auto before = captured_logs("keychain").size();
    EXPECT_EQ(load_stored_session(store), std::nullopt);
    delete_stored_session(store);
    EXPECT_EQ(captured_logs("keychain").size(), before) << "no entry is no event";
  }
}

// A sign-in service that counts token exchanges.
struct TokenService {
  LoopbackServer server;
  std::atomic<int> exchanges{0};
  int status = 200;
  std::string fresh_token = make_jwt(R"({"exp":1700000900})");

  TokenService() {
    server.server.Get("/api/auth/token", [this](const httplib::Request&, httplib::Response& res) {
      ++exchanges;
      res.status = status;
      if (status >= 400) {
        res.set_content("nope", "text/plain");
        return;
      }
      res.set_content(R"({"token":")" + fresh_token + R"("})", "application/json");
    });
  }
  EndpointSources sources() const {
    return EndpointSources{.settings_path = "/nonexistent/morvane/config.toml",
                           .env = [base = server.base()](const char* name) -> std::optional<std::string> {
                             if (std::string_view(name) == "MORVANE_AUTH_BASE") return base;
                             return std::nullopt;
                           }};
  }
};

TEST(CurrentAccessTokenTest, RefreshesOnlyWhenTheSessionExpiresSoon) {
  FakeAuthClock clock;
  const std::uint64_t now = clock.unix_now();
  TokenService service;
  MemoryCredentialStore store;

  EXPECT_EQ(current_access_token(store, clock, service.sources()),
            std::unexpected(std::string("Not signed in — sign in under Settings > Account.")));

  ASSERT_TRUE(store_session(StoredSession{"still-good", "device", now + 61}, store).has_value());
  EXPECT_EQ(current_access_token(store, clock, service.sources()), "still-good");
  EXPECT_EQ(service.exchanges.load(), 0);

  ASSERT_TRUE(store_session(StoredSession{"old", "device", now + 60}, store).has_value());
  EXPECT_EQ(current_access_token(store, clock, service.sources()), service.fresh_token);
  EXPECT_EQ(service.exchanges.load(), 1);
  EXPECT_EQ(load_stored_session(store), (StoredSession{service.fresh_token, "device", 1700000900}));

  ASSERT_TRUE(store_session(StoredSession{"old", "device", now}, store).has_value());
  service.status = 401;
  EXPECT_EQ(current_access_token(store, clock, service.sources()),
            std::unexpected(std::string("Session expired — sign in again. (server returned 401: nope)")));
  EXPECT_EQ(load_stored_session(store), (StoredSession{"old", "device", now})) << "left unchanged";
}

TEST(CurrentAccessTokenTest, AFailedStoreAfterARefreshStillGivesTheToken) {
  FakeAuthClock clock;
  TokenService service;
  MemoryCredentialStore store;
  ASSERT_TRUE(store_session(StoredSession{"old", "device", 1}, store).has_value());
  store.set_failures({.open = {}, .read = {}, .write = "read-only", .remove = {}});
  EXPECT_EQ(current_access_token(store, clock, service.sources()), service.fresh_token);
  EXPECT_FALSE(captured_logs("keychain store after refresh failed: io: keychain write: read-only").empty());
}

// The real secret service: this test binary runs itself again inside a
// private session bus with an unlocked keyring daemon.
TEST(SecretServiceStoreTest, RealStoreRoundTrip) {
  if (std::getenv("MORVANE_KEYRING_CHILD") != nullptr) {
    const StoredSession session{"access", "refresh", 42};
    delete_stored_session();
    EXPECT_EQ(load_stored_session(), std::nullopt);
    const auto stored = store_session(session);
    ASSERT_TRUE(stored.has_value()) << stored.error().message();
    EXPECT_EQ(load_stored_session(), session);
    delete_stored_session();
    EXPECT_EQ(load_stored_session(), std::nullopt);
    return;
  }
  for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon"}) {
    if (std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) != 0)
      GTEST_SKIP() << tool << " is not installed, so no secret service can be started here";
  }
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string script =
      "printf '' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || exit 77; "
      "MORVANE_KEYRING_CHILD=1 exec \"$0\" --gtest_filter=SecretServiceStoreTest.RealStoreRoundTrip";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execlp("dbus-run-session", "dbus-run-session", "--", "sh", "-c", script.c_str(), self.c_str(),
           static_cast<char*>(nullptr));
    _exit(78);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77 || WEXITSTATUS(status) == 78)
    GTEST_SKIP() << "the keyring daemon could not start under dbus-run-session";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the round trip through the real store failed";
}

}  // namespace
}  // namespace morvane::cloud
