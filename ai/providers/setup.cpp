#include "ai/providers/setup.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "core/utf8.hpp"

namespace morvane::ai {

TurnResult ProviderClient::stream_turn(const TurnRequest& request, const CancelFlag& cancel, const DeltaSink& sink) {
  if (auto* chat_client = chat()) return chat_client->run_turn(request, cancel, sink);
  return responses()->run_turn(request, cancel, sink);
}

ChatCompletionsClient* ProviderClient::chat() const {
  const auto* held = std::get_if<std::unique_ptr<ChatCompletionsClient>>(&client_);
  return held != nullptr ? held->get() : nullptr;
}

ResponsesClient* ProviderClient::responses() const {
  const auto* held = std::get_if<std::unique_ptr<ResponsesClient>>(&client_);
  return held != nullptr ? held->get() : nullptr;
}

const std::string& ProviderClient::base_url() const {
  if (auto* chat_client = chat()) return chat_client->base_url();
  return responses()->base_url();
}

const std::optional<std::string>& ProviderClient::api_key() const {
  if (auto* chat_client = chat()) return chat_client->api_key();
  return responses()->api_key();
}

HttpClient& ProviderClient::http() {
  if (auto* chat_client = chat()) return chat_client->http();
  return responses()->http();
}

ProviderClient build_provider(std::string_view base_url, std::string model, std::optional<std::string> api_key,
                              bool responses, bool reasoning_summary_off) {
  if (responses) {
    return ProviderClient(
        std::make_unique<ResponsesClient>(base_url, std::move(model), std::move(api_key), !reasoning_summary_off));
  }
  return ProviderClient(std::make_unique<ChatCompletionsClient>(base_url, std::move(model), std::move(api_key)));
}

std::expected<std::optional<std::string>, std::string> resolve_api_key(const std::optional<std::string>& api_key,
                                                                       const std::optional<std::string>& api_key_env) {
  if (api_key_env) {
    const char* value = std::getenv(api_key_env->c_str());
    if (value == nullptr || *value == '\0' || !is_valid_utf8(value) || api_key_env->find('\0') != std::string::npos) {
      return std::unexpected(
          fmt::format("api_key_env points at '{}' but that environment variable is unset", *api_key_env));
    }
    return std::optional<std::string>(value);
  }
  return api_key;
}

namespace {

struct UrlParts {
  std::string scheme;
  std::string host;
};

std::optional<UrlParts> url_parts(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  UrlParts out;
  for (char c : url.substr(0, scheme_end)) out.scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  std::string_view authority = url.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    out.host = authority.substr(1, close - 1);
  } else {
    out.host = authority.substr(0, authority.find(':'));
  }
  for (char& c : out.host) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "::1") return true;
  if (!host.starts_with("127.")) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.') ++dots;
    else if (c < '0' || c > '9') return false;
  }
  return dots == 3;
}

}  // namespace

bool is_token_safe_url(std::string_view url) {
  const auto parts = url_parts(url);
  if (!parts) return false;
  return parts->scheme == "https" || (parts->scheme == "http" && is_loopback_host(parts->host));
}

std::expected<ProviderClient, std::string> build_managed_provider(AccountAccess& account) {
  auto token = account.current_access_token();
  if (!token) return std::unexpected(std::move(token).error());
  const std::string base = strip_trailing_slashes(account.api_base_url()) + "/v1/generate";
  if (!is_token_safe_url(base)) {
    return std::unexpected(fmt::format("the account service address must use https: {}", redacted_url(base)));
  }
  const bool plain_loopback = url_parts(base)->scheme == "http";
  return ProviderClient(std::make_unique<ChatCompletionsClient>(
      base, std::string(managed_model), std::move(*token),
      plain_loopback ? HttpSchemes::HttpOrHttps : HttpSchemes::HttpsOnly));
}

std::expected<ProviderClient, std::string> provider_for_prompt(const ProviderSettings& settings,
                                                               AccountAccess& account) {
  if (settings.use_account) return build_managed_provider(account);
  auto key = resolve_api_key(settings.api_key, settings.api_key_env);
  if (!key) return std::unexpected(std::move(key).error());
  return build_provider(settings.base_url, settings.model, std::move(*key), settings.responses_protocol,
                        settings.reasoning_summary_off);
}

namespace {

constexpr std::size_t max_models_body = 16 * 1024 * 1024;

}  // namespace

std::expected<std::string, ProviderError> probe_provider_models(ProviderClient& client, const CancelFlag* cancel) {
  HttpRequest request{.post = false, .url = client.base_url() + "/models", .headers = {}, .body = nullptr};
  add_bearer(request.headers, client.api_key());
  if (client.api_key() && !is_header_safe(*client.api_key())) {
    return std::unexpected(ProviderError::transport("the API key contains a line break"));
  }
  std::string body;
  bool too_large = false;
  HttpExchange exchange;
  auto reply = client.http().attempt(
      request,
      [&](std::string_view bytes) {
        if (body.size() + bytes.size() > max_models_body) {
          too_large = true;
          return false;
        }
        body.append(bytes);
        return true;
      },
      cancel, exchange);
  if (!reply) return std::unexpected(ProviderError::transport(std::move(reply).error().text));
  if (reply->status >= 400) {
    return std::unexpected(ProviderError::http(reply->status, error_body_excerpt(reply->error_body, probe_excerpt_limit)));
  }
  if (too_large) {
    return std::unexpected(
        ProviderError::transport(fmt::format("reading /models: body larger than {} bytes", max_models_body)));
  }
  if (exchange.failure) return std::unexpected(ProviderError::transport(fmt::format("reading /models: {}", *exchange.failure)));
  if (!is_valid_utf8(body)) {
    return std::unexpected(ProviderError::transport("reading /models: stream did not contain valid UTF-8"));
  }
  auto parsed = parse_json_value(body);
  if (!parsed) return std::unexpected(ProviderError::bad_response(fmt::format("bad /models response: {}", parsed.error().message())));
  std::size_t count = 0;
  if (parsed->is_object()) {
    if (const auto data = parsed->find("data"); data != parsed->end() && data->is_array()) count = data->size();
  }
  if (count == 0) return std::string("Connected.");
  if (count == 1) return std::string("Connected · 1 model available.");
  return fmt::format("Connected · {} models available.", count);
}

}  // namespace morvane::ai
