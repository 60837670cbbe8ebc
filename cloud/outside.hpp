#pragma once
// Requests to the outside services (stock search, generation queue), which
// authenticate with the user's own keys instead of a session token. Each
// outside client owns an `HttpAgent`; this is the transport they share:
// the same outcome classification as `CloudClient::send`, bodies capped at
// 10 MiB, key-bearing headers dropped at a redirect, and every text that may
// be shown or logged cleaned of the user's keys.
//
// Stateless; any thread (each agent serialises its own requests).

#include <span>
#include <string>
#include <string_view>

#include "cloud/error.hpp"
#include "cloud/http.hpp"

namespace morvane::cloud {

// Sends `request` and returns the success body (status below 400). Failures
// are `CloudError::from_http` with the URL without its query as the context;
// `secrets` (empty entries ignored) are replaced by "[redacted]", also in
// their form-encoded spelling, in every text of the error. A key travels only
// over https or to this computer's loopback interface.
CloudResult<std::string> send_outside(HttpAgent& agent, const HttpRequest& request,
                                      std::span<const std::string_view> secrets);

// `text` with every occurrence of each secret (raw or form-encoded) replaced.
std::string redact(std::string text, std::span<const std::string_view> secrets);

// application/x-www-form-urlencoded: ASCII letters, digits and "*-._" kept,
// a space as "+", every other byte as "%XX".
std::string form_encode(std::string_view text);

// "k1=v1&k2=v2", each side form-encoded, in the given order.
std::string form_query(std::span<const std::pair<std::string_view, std::string_view>> pairs);

// One path segment: every byte other than ASCII letters, digits and "-._~"
// as "%XX".
std::string percent_encode_segment(std::string_view text);

}  // namespace morvane::cloud
