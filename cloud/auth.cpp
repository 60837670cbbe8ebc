#include "cloud/auth.hpp"

#include <array>
#include <cstdlib>
#include <limits>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "cloud/client.hpp"
#include "cloud/record.hpp"
#include "core/utf8.hpp"
#include "settings/settings.hpp"

namespace morvane::cloud {

// ---- endpoints ----------------------------------------------------------------

EndpointSources EndpointSources::system() {
  return EndpointSources{
      .settings_path = settings::settings_file_path(),
      .env = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr) return std::nullopt;
        return std::string(value);
      },
  };
}

namespace {

enum class Base : std::uint8_t { Api, Auth };

std::string resolve_base(const EndpointSources& sources, Base base) {
  if (auto loaded = settings::load_settings(sources.settings_path)) {
    const std::string& value = base == Base::Api ? loaded->account.base_url : loaded->account.auth_base_url;
    if (!value.empty()) return value;
  }
  if (sources.env) {
    const char* name = base == Base::Api ? "MORVANE_API_BASE" : "MORVANE_AUTH_BASE";
    if (auto value = sources.env(name); value && !value->empty()) return *value;
  }
  return std::string(base == Base::Api ? builtin_api_base : builtin_auth_base);
}

}  // namespace

std::string api_base_url(const EndpointSources& sources) { return resolve_base(sources, Base::Api); }
std::string auth_base_url(const EndpointSources& sources) { return resolve_base(sources, Base::Auth); }

// ---- clocks ---------------------------------------------------------------------

namespace {

class SystemAuthClock final : public AuthClock {
 public:
  std::chrono::steady_clock::time_point monotonic_now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::steady_clock::duration duration) override { std::this_thread::sleep_for(duration); }
  std::optional<std::uint64_t> unix_seconds() override {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    if (since.count() < 0) return std::nullopt;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
  }
};

}  // namespace

AuthClock& system_auth_clock() {
  static SystemAuthClock clock;
  return clock;
}

// ---- records --------------------------------------------------------------------

json::Result<DeviceCodeResponse> read_device_code_response(const json::Value& node) {
  auto r = MORVANE_TRY(json::RecordReader::open(node, "DeviceCodeResponse", 6));
  DeviceCodeResponse out;
  out.device_code = MORVANE_TRY(r.required("device_code", json::read_string));
  out.user_code = MORVANE_TRY(r.required("user_code", json::read_string));
  out.verification_uri = MORVANE_TRY(r.with_default("verification_uri", json::read_string, std::string()));
  out.verification_uri_complete =
      MORVANE_TRY(r.with_default("verification_uri_complete", json::read_string, std::string()));
  out.expires_in = MORVANE_TRY(r.with_default("expires_in", json::read_u64, std::uint64_t{0}));
  out.interval = MORVANE_TRY(r.with_default("interval", json::read_u64, std::uint64_t{0}));
  return out;
}

json::Result<DeviceTokenSuccess> read_device_token_success(const json::Value& node) {
  auto r = MORVANE_TRY(json::RecordReader::open(node, "DeviceTokenSuccess", 1));
  DeviceTokenSuccess out;
  out.access_token = MORVANE_TRY(r.required("access_token", json::read_string));
  return out;
}

json::Result<DeviceTokenError> read_device_token_error(const json::Value& node) {
  auto r = MORVANE_TRY(json::RecordReader::open(node, "DeviceTokenError", 2));
  DeviceTokenError out;
  out.error = MORVANE_TRY(r.with_default("error", json::read_string, std::string()));
  out.error_description = MORVANE_TRY(r.optional_or_absent("error_description", json::read_string));
  return out;
}

json::Result<TokenResponse> read_token_response(const json::Value& node) {
  auto r = MORVANE_TRY(json::RecordReader::open(node, "TokenResponse", 1));
  TokenResponse out;
  out.token = MORVANE_TRY(r.required("token", json::read_string));
  return out;
}

json::Result<Claims> read_claims(const json::Value& node) {
  auto r = MORVANE_TRY(json::RecordReader::open(node, "Claims", 1));
  Claims out;
  out.exp = MORVANE_TRY(r.required("exp", json::read_u64));
  return out;
}

// ---- transport ------------------------------------------------------------------

namespace {

AgentSettings sign_in_agent_settings() {
  return AgentSettings{.connect_timeout = std::chrono::seconds(10), .deadline = std::chrono::seconds(30),
                       .stall_timeout = {}};
}

// Collects a body of either kind up to the text limit.
class AnswerCollector final : public ResponseHandler {
 public:
  bool on_head(const HttpHead&) override { return true; }
  bool on_body(std::string_view bytes) override {
    if (bytes.size() > text_body_limit - body_.size()) {
      too_big_ = true;
      return false;
    }
    body_.append(bytes);
    return true;
  }
  std::string& body() { return body_; }
  bool too_big() const { return too_big_; }

 private:
  std::string body_;
  bool too_big_ = false;
};

struct AuthCall {
  std::string method;
  std::string url;
  std::optional<std::string_view> bearer;
  std::optional<json::Value> body;
  // The poll reads the body of an error status as its answer.
  bool error_status_is_answer = false;
};

// A finished exchange: the status and the whole body.
CloudResult<CloudResponse> send_auth(HttpAgent& agent, const AuthCall& call) {
  const std::string context = url_context(call.url);
  // The sign-in base comes from settings and the environment unchecked:
  // device codes and tokens only travel encrypted, or never leave this
  // computer.
  if (!is_http_url(call.url))
    return std::unexpected(CloudError::network(fmt::format("{}: only http and https URLs are allowed", context)));
  if (is_plain_http_off_loopback(call.url))
    return std::unexpected(CloudError::network(
        fmt::format("{}: refusing to sign in over plain http to another computer", context)));

  HttpRequest http{.method = call.method, .url = call.url, .headers = {}, .body = std::nullopt};
  if (call.bearer) http.headers.push_back({"Authorization", fmt::format("Bearer {}", *call.bearer), true});
  if (call.body) {
    http.body = compact_json(*call.body);
    http.headers.push_back({"Content-Type", "application/json", false});
  }

  AnswerCollector collector;
  const TransferResult result = agent.perform(http, collector);
  if (!result.head)
    return std::unexpected(CloudError::from_http(context, HttpFailure{HttpFailure::Transport{result.failure}}));
  const std::uint16_t status = result.head->status;
  if (status >= 400 && !call.error_status_is_answer) {
    std::optional<std::string> body;
    if (result.ok() || collector.too_big()) body = utf8_lossy(collector.body());
    return std::unexpected(CloudError::from_http(context, HttpFailure{HttpFailure::Status{status, std::move(body)}}));
  }
  if (!result.ok()) {
    const std::string reason = collector.too_big() ? std::string("response too big") : result.failure;
    if (result.timed_out) return std::unexpected(CloudError::bad_response(fmt::format("{}: {}", context, reason)));
    return std::unexpected(CloudError::bad_response(fmt::format("{}: Failed to read JSON: {}", context, reason)));
  }
  return CloudResponse{.url = context, .status = status, .etag = std::nullopt, .body = std::move(collector.body())};
}

// A sign-in answer decoded; a failure's text keeps none of the body, which
// may hold a token.
template <class F>
auto decode_secret_answer(const CloudResponse& answer, F&& read) {
  auto record = decode_answer(answer, BodyStyle::Streaming, read);
  if (!record) {
    if (const auto* bad = record.error().template get_if<CloudError::BadResponse>())
      return decltype(record)(std::unexpected(CloudError::bad_response(redact_parse_message(bad->text))));
  }
  return record;
}

json::Value client_id_body() {
  json::Value body = json::Value::object();
  body["client_id"] = std::string(desktop_client_id);
  return body;
}

using Clock = std::chrono::steady_clock;

// `now` plus `seconds`, held at the clock's largest value.
Clock::time_point saturating_after(Clock::time_point now, std::uint64_t seconds) {
  const Clock::duration since = now.time_since_epoch();
  const Clock::duration left = since.count() < 0 ? Clock::duration::max() : Clock::duration::max() - since;
  const auto room = std::chrono::duration_cast<std::chrono::seconds>(left).count();
  if (room <= 0) return now;
  const auto step = std::min<std::uint64_t>(seconds, static_cast<std::uint64_t>(room));
  return now + std::chrono::seconds(static_cast<std::int64_t>(step));
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

// ---- sign-in calls ----------------------------------------------------------------

CloudResult<DeviceFlow> request_device_code(std::string_view auth_base) {
  DeviceFlow flow;
  flow.base = trim_base_url(auth_base);
  flow.agent = std::make_unique<HttpAgent>(sign_in_agent_settings());
  const AuthCall call{.method = "POST", .url = flow.base + "/api/auth/device/code", .bearer = std::nullopt,
                      .body = client_id_body(), .error_status_is_answer = false};
  const CloudResponse answer = MORVANE_TRY(send_auth(*flow.agent, call));
  flow.response = MORVANE_TRY(decode_secret_answer(answer, read_device_code_response));
  return flow;
}

CloudResult<SessionGrant> poll_device_token(DeviceFlow flow, std::chrono::seconds limit, AuthClock& clock) {
  if (!flow.agent) flow.agent = std::make_unique<HttpAgent>(sign_in_agent_settings());
  const std::uint64_t limit_seconds = limit.count() > 0 ? static_cast<std::uint64_t>(limit.count()) : 0;
  const std::uint64_t expires_in = flow.response.expires_in;
  const std::uint64_t window = expires_in > 0 && expires_in < limit_seconds ? expires_in : limit_seconds;
  const Clock::time_point deadline = saturating_after(clock.monotonic_now(), window);
  std::uint64_t interval = flow.response.interval == 0 ? 1 : flow.response.interval;

  json::Value body = client_id_body();
  body["device_code"] = flow.response.device_code;
  body["grant_type"] = std::string(device_grant_type);
  const AuthCall call{.method = "POST", .url = flow.base + "/api/auth/device/token", .bearer = std::nullopt,
                      .body = std::move(body), .error_status_is_answer = true};

  for (;;) {
    const Clock::time_point now = clock.monotonic_now();
    if (now > deadline) return std::unexpected(CloudError(CloudError::Cancelled{}));
    // now + interval after the deadline, without forming now + interval.
    const auto remaining = std::chrono::duration_cast<std::chrono::seconds>(deadline - now).count();
    if (interval > static_cast<std::uint64_t>(remaining)) return std::unexpected(CloudError(CloudError::Cancelled{}));
    clock.sleep_for(std::chrono::seconds(static_cast<std::int64_t>(interval)));

    const CloudResponse answer = MORVANE_TRY(send_auth(*flow.agent, call));
    if (answer.status < 400) {
      const DeviceTokenSuccess success =
          MORVANE_TRY(decode_secret_answer(answer, read_device_token_success));
      return exchange_session_token(*flow.agent, flow.base, success.access_token, clock);
    }
    const DeviceTokenError refusal = MORVANE_TRY(decode_answer(answer, BodyStyle::Streaming, read_device_token_error));
    if (refusal.error == "authorization_pending") continue;
    if (refusal.error == "slow_down") {
      interval = saturating_add(interval, 5);
      continue;
    }
    if (refusal.error == "access_denied") return std::unexpected(CloudError::bad_response("sign-in was denied in the browser"));
    if (refusal.error == "expired_token")
      return std::unexpected(CloudError::bad_response("the sign-in code expired — try again"));
    return std::unexpected(CloudError::bad_response(
        fmt::format("device sign-in failed: {} {}", refusal.error, refusal.error_description.value_or(""))));
  }
}

CloudResult<SessionGrant> exchange_session_token(HttpAgent& agent, std::string_view base, std::string_view bearer,
                                                 AuthClock& clock) {
  const AuthCall call{.method = "GET", .url = std::string(base) + "/api/auth/token", .bearer = bearer,
                      .body = std::nullopt, .error_status_is_answer = false};
  const CloudResponse answer = MORVANE_TRY(send_auth(agent, call));
  TokenResponse response = MORVANE_TRY(decode_secret_answer(answer, read_token_response));
  const std::uint64_t lifetime = token_lifetime(response.token, clock);
  return SessionGrant{.token = std::move(response.token), .refresh_token = std::string(bearer), .expires_in = lifetime};
}

CloudResult<SessionGrant> refresh_session(std::string_view auth_base, std::string_view refresh_token,
                                          AuthClock& clock) {
  const std::string base = trim_base_url(auth_base);
  HttpAgent agent(sign_in_agent_settings());
  return exchange_session_token(agent, base, refresh_token, clock);
}

CloudResult<void> sign_out(std::string_view auth_base, std::string_view bearer) {
  const std::string base = trim_base_url(auth_base);
  HttpAgent agent(sign_in_agent_settings());
  const AuthCall call{.method = "POST", .url = base + "/api/auth/sign-out", .bearer = bearer,
                      .body = json::Value::object(), .error_status_is_answer = false};
  MORVANE_TRY(send_auth(agent, call));
  return {};
}

// ---- token helpers ----------------------------------------------------------------

std::optional<std::string> decode_base64url(std::string_view text) {
  constexpr auto table = [] {
    std::array<std::int8_t, 256> t{};
    t.fill(-1);
    for (int i = 0; i < 26; ++i) {
      t[static_cast<std::size_t>('A' + i)] = static_cast<std::int8_t>(i);
      t[static_cast<std::size_t>('a' + i)] = static_cast<std::int8_t>(26 + i);
    }
    for (int i = 0; i < 10; ++i) t[static_cast<std::size_t>('0' + i)] = static_cast<std::int8_t>(52 + i);
    t[static_cast<std::size_t>('-')] = 62;
    t[static_cast<std::size_t>('_')] = 63;
    return t;
  }();
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const std::int8_t value = table[static_cast<unsigned char>(c)];
    if (value < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

std::string redact_parse_message(std::string_view message) {
  std::string out;
  // "; last read: '<text>'" runs up to the position suffix or the end.
  if (const std::size_t read = message.find("; last read: '"); read != std::string_view::npos) {
    const std::size_t at = message.rfind(" at line ");
    std::string joined(message.substr(0, read));
    if (at != std::string_view::npos && at > read) joined += message.substr(at);
    return redact_parse_message(joined);
  }
  // Quoted strings ("invalid type: string \"…\"") lose their content.
  bool quoted = false;
  for (std::size_t i = 0; i < message.size(); ++i) {
    const char c = message[i];
    if (quoted) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        quoted = false;
        out += "…\"";
      }
      continue;
    }
    out.push_back(c);
    if (c == '"') quoted = true;
  }
  if (quoted) out += "…\"";
  return out;
}

std::uint64_t token_lifetime(std::string_view token, AuthClock& clock) {
  const std::size_t first = token.find('.');
  if (first == std::string_view::npos) return fallback_token_lifetime;
  std::string_view payload = token.substr(first + 1);
  payload = payload.substr(0, payload.find('.'));
  const auto bytes = decode_base64url(payload);
  if (!bytes) return fallback_token_lifetime;
  const auto claims = read_answer(*bytes, read_claims);
  if (!claims) return fallback_token_lifetime;
  const auto now = clock.unix_seconds();
  if (!now) return fallback_token_lifetime;
  return claims->exp > *now ? claims->exp - *now : 0;
}

}  // namespace morvane::cloud
