#pragma once
// Making the provider of a prompt from the assistant's settings (or from the
// signed-in account), and the connection probe of the settings page.
//
// `build_provider` and `resolve_api_key` do no input or output; the probe
// blocks its caller for one request.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ai/providers/openai_compat.hpp"
#include "ai/providers/openai_responses.hpp"
#include "ai/providers/provider.hpp"

namespace morvane::ai {

// What provider set-up reads of the assistant's settings.
struct ProviderSettings {
  bool use_account = false;
  std::string base_url;
  std::string model;
  bool responses_protocol = false;  // the Responses protocol instead of Chat Completions
  bool reasoning_summary_off = false;
  std::optional<std::string> api_key;
  std::optional<std::string> api_key_env;
};

// The account services the managed provider needs of the cloud client.
class AccountAccess {
 public:
  virtual ~AccountAccess() = default;
  // The maker's service, without a trailing path.
  virtual std::string api_base_url() const = 0;
  // A valid access token, or a text for the user.
  virtual std::expected<std::string, std::string> current_access_token() = 0;
};

inline constexpr std::string_view managed_model = "morvane-managed";

// One of the two protocol clients behind the provider interface.
class ProviderClient final : public ModelProvider {
 public:
  explicit ProviderClient(std::unique_ptr<ChatCompletionsClient> client) : client_(std::move(client)) {}
  explicit ProviderClient(std::unique_ptr<ResponsesClient> client) : client_(std::move(client)) {}

  TurnResult stream_turn(const TurnRequest& request, const CancelFlag& cancel, const DeltaSink& sink) override;

  // Null when the client speaks the other protocol.
  ChatCompletionsClient* chat() const;
  ResponsesClient* responses() const;

  const std::string& base_url() const;
  const std::optional<std::string>& api_key() const;
  HttpClient& http();

 private:
  std::variant<std::unique_ptr<ChatCompletionsClient>, std::unique_ptr<ResponsesClient>> client_;
};

ProviderClient build_provider(std::string_view base_url, std::string model, std::optional<std::string> api_key,
                              bool responses, bool reasoning_summary_off);

// The key: the variable named by `api_key_env` when that is given (an unset,
// empty or non-UTF-8 variable is an error even when `api_key` holds a key),
// else `api_key` unchanged, else none.
std::expected<std::optional<std::string>, std::string> resolve_api_key(const std::optional<std::string>& api_key,
                                                                       const std::optional<std::string>& api_key_env);

// The managed provider: Chat Completions at "{api_base_url}/v1/generate" with
// the account's token. The token travels only over https (plain http only to
// a loopback host).
std::expected<ProviderClient, std::string> build_managed_provider(AccountAccess& account);

// The provider of one prompt, or the text that ends the prompt.
std::expected<ProviderClient, std::string> provider_for_prompt(const ProviderSettings& settings,
                                                               AccountAccess& account);

// GET "{base_url}/models": "Connected · 3 models available." and the like.
// A raised `cancel` ends the request within 50 ms.
std::expected<std::string, ProviderError> probe_provider_models(ProviderClient& client,
                                                                const CancelFlag* cancel = nullptr);

// Whether a URL is https, or http to a loopback host.
bool is_token_safe_url(std::string_view url);

}  // namespace morvane::ai
