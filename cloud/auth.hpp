#pragma once
// Endpoints of the maker's cloud and the device-code sign-in against its
// sign-in service.
//
// Two base URLs: the API base (data requests) and the sign-in base (device
// code, token exchange, sign-out and the account page). Each comes from the
// settings table `account`, else from an environment variable, else from the
// built-in https endpoint; an empty value counts as unset.
//
// Sign-in: `request_device_code` starts a `DeviceFlow`; the caller shows its
// user code and opens its verification page; `poll_device_token` polls until
// the user approves and trades the device token for a session token
// (`exchange_session_token`). The device token is the refresh token:
// `refresh_session` exchanges it again, `sign_out` revokes it.
//
// Tokens and device codes travel only over https or to this computer's
// loopback interface, and never appear in an error text or a log line.
//
// Every call blocks the calling thread; a flow is used by one thread.
// Clocks are injected through `AuthClock` so that polls can be driven
// without sleeping.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/error.hpp"
#include "cloud/http.hpp"
#include "core/json.hpp"

namespace morvane::cloud {

// ---- endpoints ----------------------------------------------------------------

inline constexpr std::string_view builtin_api_base = "https://api.morvane.app";
inline constexpr std::string_view builtin_auth_base = "https://morvane.app";

// Where the base URLs are read from: the settings file and the environment.
struct EndpointSources {
  std::filesystem::path settings_path;
  // The value of an environment variable, none when unset.
  std::function<std::optional<std::string>(const char* name)> env;

  // `~/.morvane/config.toml` and the process environment.
  static EndpointSources system();
};

// The API base URL as configured; never fails. The settings file is read
// afresh on every call; a file that cannot be loaded counts as one without
// the key.
std::string api_base_url(const EndpointSources& sources = EndpointSources::system());
// The sign-in base URL, by the same rule.
std::string auth_base_url(const EndpointSources& sources = EndpointSources::system());

// ---- clocks ---------------------------------------------------------------------

class AuthClock {
 public:
  virtual ~AuthClock() = default;
  virtual std::chrono::steady_clock::time_point monotonic_now() = 0;
  virtual void sleep_for(std::chrono::steady_clock::duration duration) = 0;
  // Whole seconds since 1970-01-01 UTC; none when the clock reads earlier.
  virtual std::optional<std::uint64_t> unix_seconds() = 0;
};

// The steady clock, the system clock and a real sleep.
AuthClock& system_auth_clock();

// ---- wire records ---------------------------------------------------------------

inline constexpr std::string_view desktop_client_id = "morvane-desktop";
inline constexpr std::string_view device_grant_type = "urn:ietf:params:oauth:grant-type:device_code";

struct DeviceCodeResponse {
  std::string device_code;
  std::string user_code;
  std::string verification_uri;
  std::string verification_uri_complete;
  std::uint64_t expires_in = 0;
  std::uint64_t interval = 0;
};

struct DeviceTokenSuccess {
  std::string access_token;
};

struct DeviceTokenError {
  std::string error;
  std::optional<std::string> error_description;
};

struct TokenResponse {
  std::string token;
};

struct Claims {
  std::uint64_t exp = 0;
};

json::Result<DeviceCodeResponse> read_device_code_response(const json::Value& node);
json::Result<DeviceTokenSuccess> read_device_token_success(const json::Value& node);
json::Result<DeviceTokenError> read_device_token_error(const json::Value& node);
json::Result<TokenResponse> read_token_response(const json::Value& node);
json::Result<Claims> read_claims(const json::Value& node);

// A started sign-in: the trimmed sign-in base, the service's answer and the
// agent that asked for it, which serves every poll and the final exchange.
struct DeviceFlow {
  std::string base;
  DeviceCodeResponse response;
  std::unique_ptr<HttpAgent> agent;
};

// The result of an exchange. `refresh_token` is the bearer that was
// exchanged, handed back unchanged.
struct SessionGrant {
  std::string token;
  std::string refresh_token;
  std::uint64_t expires_in = 0;
};

// Used when the session token's own expiry cannot be read.
inline constexpr std::uint64_t fallback_token_lifetime = 900;

// ---- sign-in calls ----------------------------------------------------------------

// POST "/api/auth/device/code" under the trimmed base.
CloudResult<DeviceFlow> request_device_code(std::string_view auth_base);

// Polls "/api/auth/device/token" every interval (first poll one interval
// after the call) until approval, a failure or the deadline (`expires_in`
// when it is above 0 and below `limit`, else `limit`), which gives
// `CloudError::Cancelled`. On approval exchanges the device token.
CloudResult<SessionGrant> poll_device_token(DeviceFlow flow, std::chrono::seconds limit,
                                            AuthClock& clock = system_auth_clock());

// GET "/api/auth/token" with the bearer; the grant's lifetime is read from
// the session token's `exp` claim, 900 s when it cannot be read.
CloudResult<SessionGrant> exchange_session_token(HttpAgent& agent, std::string_view base, std::string_view bearer,
                                                 AuthClock& clock = system_auth_clock());

CloudResult<SessionGrant> refresh_session(std::string_view auth_base, std::string_view refresh_token,
                                          AuthClock& clock = system_auth_clock());

// POST "/api/auth/sign-out" with the bearer and an empty object.
CloudResult<void> sign_out(std::string_view auth_base, std::string_view bearer);

// ---- token helpers ----------------------------------------------------------------

// Unpadded base64url (RFC 4648 URL-safe alphabet); none on any other
// character, "=" included, or a final group of one character.
std::optional<std::string> decode_base64url(std::string_view text);

// A JSON parser's message with every piece of the parsed text taken out
// ("last read: '…'" and quoted strings), for answers and entries that hold
// secrets.
std::string redact_parse_message(std::string_view message);

// The session token's remaining lifetime in seconds: `exp` minus now, 0 when
// `exp` has passed, 900 when the token's claims or the clock cannot be read.
std::uint64_t token_lifetime(std::string_view token, AuthClock& clock);

}  // namespace morvane::cloud
