#pragma once
// The HTTP client of the provider clients, on libcurl: one connection cache
// per client, a 10-second connect time-out and no other, at most 5
// redirects, http and https only (https only for clients that carry an
// account token). Replies are streamed: a body of a success status goes to
// the caller's sink as it arrives; an error status keeps at most
// `max_error_body` bytes of its body for the excerpt.
//
// A transfer polls the cancel flag every 50 ms at most, also while the
// server sends nothing, and then ends as cancelled.
//
// Thread-compatible: one client per thread; a transfer blocks its caller.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "ai/providers/provider.hpp"

namespace morvane::ai {

struct HttpRequest {
  bool post = true;  // false: GET without body
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  const std::string* body = nullptr;
};

// The body of a success reply, piece by piece; returning false ends the
// transfer (the caller has read what it needs).
using BodySink = std::function<bool(std::string_view)>;

struct HttpExchange {
  // 0 when no reply arrived.
  std::uint16_t status = 0;
  ErrorBody error_body;
  // The client's error text when the transfer did not end cleanly.
  std::optional<std::string> failure;
  bool cancelled = false;
  bool stopped_by_sink = false;
};

enum class HttpSchemes : std::uint8_t { HttpOrHttps, HttpsOnly };

class HttpClient {
 public:
  explicit HttpClient(HttpSchemes schemes = HttpSchemes::HttpOrHttps);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;

  HttpExchange perform(const HttpRequest& request, const BodySink& sink, const CancelFlag* cancel);

  // One attempt as `provider_retry` sees it: no reply (with "{url}: {error}"
  // shown without userinfo or query) or the status with its error body.
  AttemptResult attempt(const HttpRequest& request, const BodySink& sink, const CancelFlag* cancel,
                        HttpExchange& exchange);

 private:
  struct Handles;
  std::unique_ptr<Handles> handles_;
};

// Feeds a streamed body through an `SseLineReader` and hands each line (or
// the reader's error) to `on_line`, which returns false to stop reading. A
// body longer than `max_body` bytes ends with a read error.
class LinePump {
 public:
  static constexpr std::size_t default_max_body = 256 * 1024 * 1024;

  explicit LinePump(std::function<bool(const SseLineReader::Next&)> on_line, std::size_t max_body = default_max_body)
      : on_line_(std::move(on_line)), max_body_(max_body) {}

  bool feed(std::string_view bytes) {
    received_ += bytes.size();
    if (received_ > max_body_) {
      const std::string error = fmt::format("reply longer than {} bytes", max_body_);
      on_line_(SseLineReader::Next{SseLineReader::Status::Error, error});
      return false;
    }
    reader_.push(bytes);
    return drain();
  }
  // At the end of the body: the last line without "\n" too.
  bool finish() {
    reader_.finish();
    return drain();
  }

 private:
  bool drain() {
    for (;;) {
      const SseLineReader::Next next = read_sse_line(reader_);
      if (next.status == SseLineReader::Status::NeedMore || next.status == SseLineReader::Status::End) return true;
      if (!on_line_(next) || next.status == SseLineReader::Status::Error) return false;
    }
  }
  SseLineReader reader_;
  std::function<bool(const SseLineReader::Next&)> on_line_;
  std::size_t max_body_;
  std::size_t received_ = 0;
};

// Whether a header value can be sent as it is: no line break, no NUL.
inline bool is_header_safe(std::string_view value) { return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

// "Authorization: Bearer {key}" when a key is present.
void add_bearer(std::vector<std::string>& headers, const std::optional<std::string>& key);

}  // namespace morvane::ai
