#include "cloud/error.hpp"

#include <fmt/format.h>

#include "core/text_cut.hpp"

namespace morvane::cloud {

std::string cut_error_body(std::string_view body) {
  if (body.size() <= error_body_limit) return std::string(body);
  return std::string(whole_chars_within(body, error_body_limit)) + std::string(kEllipsis);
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
