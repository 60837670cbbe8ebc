#pragma once
// CloudError: the one failure of every cloud, sign-in, credential-store and
// download call. A plain value; it moves between threads with the results
// that carry it. Its display text is the only form in which it is shown, and
// no variant ever carries a request header (so no token reaches a message).
//
//   return std::unexpected(CloudError::bad_response(url + ": " + parse_error));

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/error_variant.hpp"
#include "models/file_ops.hpp"

namespace morvane::cloud {

// A request that did not succeed: the transport failed, or the final answer
// had a status of 400 or above. `body` is none when the error body could not
// be read.
struct HttpFailure {
  struct Transport {
    std::string message;
  };
  struct Status {
    std::uint16_t status = 0;
    std::optional<std::string> body;
  };
  std::variant<Transport, Status> what;
};

struct CloudErrorCases {
  struct Network {
    std::string text;
  };
  struct Server {
    std::uint16_t status = 0;
    std::string body;  // at most 300 bytes, then "…"
    bool retryable = false;
  };
  struct BadResponse {
    std::string text;
  };
  struct Io {
    models::IoError error;
  };
  struct Cancelled {};

  using Variant = std::variant<Network, Server, BadResponse, Io, Cancelled>;
};

class CloudError : public ErrorVariant<CloudError, CloudErrorCases> {
 public:
  using ErrorVariant::ErrorVariant;
  CloudError(models::IoError error) : ErrorVariant(Io{std::move(error)}) {}  // NOLINT

  static CloudError network(std::string text) { return Network{std::move(text)}; }
  static CloudError bad_response(std::string text) { return BadResponse{std::move(text)}; }
  static CloudError io(models::IoError error) { return Io{std::move(error)}; }
  // A status answer: the body cut to 300 bytes and `retryable` set for 429
  // and every status of 500 and above.
  static CloudError server(std::uint16_t status, std::string_view body);

  // A failed request, `context` being its URL without the query string.
  static CloudError from_http(std::string_view context, const HttpFailure& failure);

  // The status of a `Server` failure, else none.
  std::optional<std::uint16_t> status() const;
  bool retryable() const;

  std::string message() const;
};

template <class T>
using CloudResult = std::expected<T, CloudError>;

inline constexpr std::size_t error_body_limit = 300;
inline constexpr std::string_view unreadable_error_body = "<unreadable error body>";

// `body` when it has at most 300 bytes; otherwise its first 300 bytes, moved
// back to the start of a character that straddles byte 300, and "…".
std::string cut_error_body(std::string_view body);

// A URL as it may appear in messages and logs: without query, fragment or
// user information.
std::string url_context(std::string_view url);

}  // namespace morvane::cloud
