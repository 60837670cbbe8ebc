#include "cloud/outside.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "cloud/body_collector.hpp"
#include "cloud/client.hpp"
#include "core/utf8.hpp"

namespace morvane::cloud {

namespace {

constexpr std::string_view redacted = "[redacted]";

bool is_form_kept(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
         c == '.' || c == '_';
}

bool is_unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

void append_escaped(std::string& out, unsigned char c) {
  static constexpr char hex[] = "0123456789ABCDEF";
  out += '%';
  out += hex[c >> 4];
  out += hex[c & 0xF];
}

void replace_all(std::string& text, std::string_view needle) {
  if (needle.empty()) return;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + redacted.size()))
    text.replace(at, needle.size(), redacted);
}

CloudError redact_error(CloudError error, std::span<const std::string_view> secrets) {
  if (const auto* network = error.get_if<CloudError::Network>())
    return CloudError::network(redact(network->text, secrets));
  if (const auto* server = error.get_if<CloudError::Server>())
    return CloudError::Server{server->status, redact(server->body, secrets), server->retryable};
  if (const auto* bad = error.get_if<CloudError::BadResponse>())
    return CloudError::bad_response(redact(bad->text, secrets));
  return error;
}

}  // namespace

std::string redact(std::string text, std::span<const std::string_view> secrets) {
  for (const std::string_view secret : secrets) {
    if (secret.empty()) continue;
    replace_all(text, secret);
    const std::string encoded = form_encode(secret);
    if (encoded != secret) replace_all(text, encoded);
  }
  return text;
}

std::string form_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_form_kept(c)) out += ch;
    else if (c == ' ') out += '+';
    else append_escaped(out, c);
  }
  return out;
}

std::string form_query(std::span<const std::pair<std::string_view, std::string_view>> pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += '&';
    out += form_encode(name);
    out += '=';
    out += form_encode(value);
  }
  return out;
}

std::string percent_encode_segment(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c)) out += ch;
    else append_escaped(out, c);
  }
  return out;
}

CloudResult<std::string> send_outside(HttpAgent& agent, const HttpRequest& request,
                                      std::span<const std::string_view> secrets) {
  const std::string context = redact(url_context(request.url), secrets);
  if (is_plain_http_off_loopback(request.url))
    return std::unexpected(CloudError::network(
        fmt::format("{}: refusing to send the user's key over plain http to another computer", context)));

  BodyCollector collector(text_body_limit);
  const TransferResult result = agent.perform(request, collector);
  if (!result.head)
    return std::unexpected(
        redact_error(CloudError::from_http(context, HttpFailure{HttpFailure::Transport{result.failure}}), secrets));
  const std::uint16_t status = result.head->status;
  if (status >= 400) {
    std::optional<std::string> body;
    // Cleaned before the message cut, so no key survives in part.
    if (result.ok() || collector.error_body_complete()) body = redact(utf8_lossy(collector.body()), secrets);
    return std::unexpected(redact_error(
        CloudError::from_http(context, HttpFailure{HttpFailure::Status{status, std::move(body)}}), secrets));
  }
  if (!result.ok()) {
    const std::string reason = collector.too_big() ? std::string("response too big for into_string") : result.failure;
    return std::unexpected(CloudError::network(redact(fmt::format("{}: reading body: {}", context, reason), secrets)));
  }
  return std::move(collector.body());
}

}  // namespace morvane::cloud
