#include "ai/providers/setup.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "tests/ai/providers/loopback_server.hpp"

namespace morvane::ai {
namespace {

using testing::data_line;
using testing::LoopbackServer;
using testing::sse;
using testing::ScriptedReply;
using testing::status_reply;

// Sets an environment variable for one test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() { unsetenv(name_); }

 private:
  const char* name_;
};

// "key <k>", "no key" or the error text.
std::string resolved(const std::optional<std::string>& api_key, const std::optional<std::string>& api_key_env) {
  const auto key = resolve_api_key(api_key, api_key_env);
  if (!key) return key.error();
  return *key ? "key <" + **key + ">" : "no key";
}

TEST(ResolveApiKey, TheVariableWinsAndMustHoldAKey) {
  const std::optional<std::string> inline_key = "sk-inline";
  const std::string unset_message = "api_key_env points at 'MORVANE_TEST_KEY' but that environment variable is unset";
  {
    ScopedEnv env("MORVANE_TEST_KEY", "sk-env");
    EXPECT_EQ(resolved(inline_key, "MORVANE_TEST_KEY"), "key <sk-env>");
  }
  {
    ScopedEnv env("MORVANE_TEST_KEY", "");
    EXPECT_EQ(resolved(inline_key, "MORVANE_TEST_KEY"), unset_message);
  }
  {
    ScopedEnv env("MORVANE_TEST_KEY", nullptr);
    EXPECT_EQ(resolved(inline_key, "MORVANE_TEST_KEY"), unset_message);
  }
  {
    ScopedEnv env("MORVANE_TEST_KEY", "bad \xff");
    EXPECT_EQ(resolved(std::nullopt, "MORVANE_TEST_KEY"), unset_message);
  }
  EXPECT_EQ(resolved(std::string(" sk "), std::nullopt), "key < sk >");
  EXPECT_EQ(resolved(std::string(), std::nullopt), "key <>");
  EXPECT_EQ(resolved(std::nullopt, std::nullopt), "no key");
}

TEST(BuildProvider, ChoosesTheProtocolAndTheSummaryFlag) {
  ProviderClient chat = build_provider("http://h/v1/", "m", std::nullopt, false, false);
  ASSERT_NE(chat.chat(), nullptr);
  EXPECT_EQ(chat.base_url(), "http://h/v1");
  ProviderClient summary = build_provider("http://h/v1", "m", std::nullopt, true, false);
  ASSERT_NE(summary.responses(), nullptr);
  EXPECT_TRUE(summary.responses()->reasoning_summary());
  ProviderClient quiet = build_provider("http://h/v1", "m", std::string("k"), true, true);
  ASSERT_NE(quiet.responses(), nullptr);
  EXPECT_FALSE(quiet.responses()->reasoning_summary());
  EXPECT_EQ(quiet.api_key(), std::optional<std::string>("k"));
}

class FakeAccount final : public AccountAccess {
 public:
  std::string base;
  std::expected<std::string, std::string> token;
  int token_requests = 0;
  std::string api_base_url() const override { return base; }
  std::expected<std::string, std::string> current_access_token() override {
    ++token_requests;
    return token;
  }
};

TEST(ManagedProvider, SpeaksChatCompletionsWithTheAccountToken) {
  LoopbackServer server({sse({data_line(R"({"choices":[{"delta":{"content":"hi"}}]})"), data_line("[DONE]")})});
  FakeAccount account;
  account.base = server.url("/");
  account.token = "tok-123";
  ProviderSettings settings;
  settings.use_account = true;
  settings.base_url = "http://unused.invalid";
  settings.model = "other";
  settings.responses_protocol = true;
  auto provider = provider_for_prompt(settings, account);
  ASSERT_TRUE(provider) << provider.error();
  ASSERT_NE(provider->chat(), nullptr);

  const std::vector<AgentMessage> messages = {UserMessage{"x", {}}};
  CancelFlag cancel{false};
  const auto out = provider->stream_turn(TurnRequest{messages, {}}, cancel, [](const StreamDelta&) {});
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(out->text, "hi");
  const auto request = server.requests().at(0);
  EXPECT_EQ(request.path, "/v1/generate/chat/completions");
  EXPECT_EQ(request.header("Authorization"), "Bearer tok-123");
  EXPECT_EQ((*parse_json_value(request.body))["model"], "morvane-managed");
}

TEST(ManagedProvider, TokenFailuresAndPlainHttpEndThePromptBeforeAnyRequest) {
  FakeAccount account;
  account.base = "https://api.example";
  account.token = std::unexpected(std::string("Not signed in — sign in under Settings > Account."));
  ProviderSettings settings;
  settings.use_account = true;
  auto provider = provider_for_prompt(settings, account);
  ASSERT_FALSE(provider);
  EXPECT_EQ(provider.error(), "Not signed in — sign in under Settings > Account.");

  account.token = "tok";
  EXPECT_TRUE(provider_for_prompt(settings, account));
  account.base = "http://user:pw@api.example/";
  provider = provider_for_prompt(settings, account);
  ASSERT_FALSE(provider);
  EXPECT_EQ(provider.error(), "the account service address must use https: http://api.example/v1/generate");
}

TEST(ManagedProvider, TokenSafeUrls) {
  const std::pair<std::string, bool> cases[] = {
      {"https://api.example/v1", true},   {"HTTPS://api.example", true},    {"http://127.0.0.1:8080/x", true},
      {"http://localhost/x", true},       {"http://[::1]:9/x", true},       {"http://api.example/x", false},
      {"http://127.0.0.1.evil.example/", false}, {"http://user@127.0.0.1/", true}, {"ftp://127.0.0.1/", false},
      {"127.0.0.1", false},
  };
  for (const auto& [url, safe] : cases) EXPECT_EQ(is_token_safe_url(url), safe) << url;
}

TEST(ProviderForPrompt, UsesTheConfiguredEndpointAndKey) {
  FakeAccount account;
  ProviderSettings settings;
  settings.base_url = "http://h/v1";
  settings.model = "m";
  settings.api_key = "sk";
  settings.responses_protocol = true;
  settings.reasoning_summary_off = true;
  auto provider = provider_for_prompt(settings, account);
  ASSERT_TRUE(provider);
  ASSERT_NE(provider->responses(), nullptr);
  EXPECT_FALSE(provider->responses()->reasoning_summary());
  EXPECT_EQ(provider->api_key(), std::optional<std::string>("sk"));
  EXPECT_EQ(account.token_requests, 0);

  settings.api_key_env = "MORVANE_TEST_UNSET_KEY";
  ScopedEnv env("MORVANE_TEST_UNSET_KEY", nullptr);
  provider = provider_for_prompt(settings, account);
  ASSERT_FALSE(provider);
  EXPECT_EQ(provider.error(), "api_key_env points at 'MORVANE_TEST_UNSET_KEY' but that environment variable is unset");
}

TEST(ProbeProviderModels, CountsTheModels) {
  struct Case {
    std::string body;
    std::string text;
  } cases[] = {
      {R"({"data":[{"id":"a"},{"id":"b"},{"id":"c"}]})", "Connected · 3 models available."},
      {R"({"data":[{"id":"a"}]})", "Connected · 1 model available."},
      {R"({"data":[]})", "Connected."},
      {R"({"object":"list"})", "Connected."},
      {R"({"data":{"id":"a"}})", "Connected."},
  };
  for (const Case& c : cases) {
    LoopbackServer server({status_reply(200, c.body)});
    ProviderClient client = build_provider(server.url("/v1/"), "m", std::nullopt, false, false);
    const auto result = probe_provider_models(client);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(*result, c.text);
    const auto request = server.requests().at(0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/v1/models");
    EXPECT_FALSE(request.has_header("Authorization"));
  }
}

TEST(ProbeProviderModels, Failures) {
  const std::string long_body = std::string(199, 'x') + "é" + std::string(100, 'y');
  struct Case {
    ScriptedReply reply;
    std::string message;
  } cases[] = {
      {status_reply(401, long_body), "the AI provider returned HTTP 401: " + std::string(199, 'x') + "…"},
      {status_reply(200, "not json"), "unexpected response from the AI provider: bad /models response: "},
      {status_reply(200, "{\"data\":\xff}"), "could not reach the AI provider: reading /models: "},
  };
  for (const Case& c : cases) {
    LoopbackServer server({c.reply});
    ProviderClient client = build_provider(server.url(), "m", std::string("sk-probe"), true, false);
    const auto result = probe_provider_models(client);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message().starts_with(c.message)) << result.error().message();
    EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer sk-probe");
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

}  // namespace
}  // namespace morvane::ai
