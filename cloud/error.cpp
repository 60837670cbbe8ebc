#include "cloud/error.hpp"

#include <fmt/format.h>

#include "core/utf8.hpp"

namespace morvane::cloud {

namespace {

// The length of the valid UTF-8 sequence at the start of `s`, or 0.
std::size_t valid_sequence_length(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t length = 0;
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) length = 2;
  else if (b0 >= 0xE0 && b0 <= 0xEF) length = 3;
  else if (b0 >= 0xF0 && b0 <= 0xF4) length = 4;
  else return 0;
  if (s.size() < length) return 0;
  return is_valid_utf8(s.substr(0, length)) ? length : 0;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 16);
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t length = valid_sequence_length(bytes.substr(i));
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      // A broken sequence counts as one replacement up to the next lead byte.
      while (i < bytes.size() && (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80) ++i;
      continue;
    }
    out.append(bytes.substr(i, length));
    i += length;
  }
  return out;
}

std::string cut_error_body(std::string_view body) {
  if (body.size() <= error_body_limit) return std::string(body);
  std::size_t cut = error_body_limit;
  while (cut > 0 && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80) --cut;
  return std::string(body.substr(0, cut)) + "\u2026";
}

std::string url_context(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  const std::size_t authority = scheme_end + 3;
  const std::size_t authority_end = std::min(url.find('/', authority), url.size());
  const std::size_t at = url.substr(0, authority_end).rfind('@');
  if (at == std::string_view::npos || at < authority) return std::string(url);
  return std::string(url.substr(0, authority)) + std::string(url.substr(at + 1));
}

CloudError CloudError::server(std::uint16_t status, std::string_view body) {
  return Server{status, cut_error_body(body), status == 429 || status >= 500};
}

CloudError CloudError::from_http(std::string_view context, const HttpFailure& failure) {
  if (const auto* transport = std::get_if<HttpFailure::Transport>(&failure.what))
    return network(fmt::format("{}: {}", context, transport->message));
  const auto& answer = std::get<HttpFailure::Status>(failure.what);
  return server(answer.status, answer.body ? std::string_view(*answer.body) : unreadable_error_body);
}

std::optional<std::uint16_t> CloudError::status() const {
  if (const auto* s = get_if<Server>()) return s->status;
  return std::nullopt;
}

bool CloudError::retryable() const {
  const auto* s = get_if<Server>();
  return s != nullptr && s->retryable;
}

std::string CloudError::message() const {
  struct Visitor {
    std::string operator()(const Network& e) const { return "network: " + e.text; }
    std::string operator()(const Server& e) const { return fmt::format("server returned {}: {}", e.status, e.body); }
    std::string operator()(const BadResponse& e) const { return "bad response: " + e.text; }
    std::string operator()(const Io& e) const { return "io: " + e.error.message(); }
    std::string operator()(const Cancelled&) const { return "cancelled"; }
  };
  return std::visit(Visitor{}, variant());
}

}  // namespace morvane::cloud
