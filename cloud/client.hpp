#pragma once
// CloudClient: every request to the cloud API goes through one. A client
// holds the base URL (trailing "/" removed), its own HTTP agent and either the
// session token (signed in) or an optional catalogue cache directory
// (session-less). Requests: URL = base URL + path; a signed-in request carries
// "Authorization: Bearer <token>", and only over https or to this computer's
// loopback interface; JSON bodies are compact with sorted keys. Statuses of
// 400 and above become `CloudError::Server`. No call retries by itself.
//
// Calls block the calling worker thread, at most the whole-request deadline.
// A client is meant for the one worker that built it; clients are cheap.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "cloud/error.hpp"
#include "cloud/http.hpp"
#include "cloud/record.hpp"
#include "core/json.hpp"
#include "core/utf8.hpp"

namespace morvane::cloud {

struct ClientOptions {
  std::chrono::milliseconds connect_timeout{10'000};
  // From the start of a request to the end of its body. Tests shorten it.
  std::chrono::milliseconds deadline{30'000};
  // Polled while a request runs, also while it connects or waits; once
  // raised the request ends as `CloudError::Cancelled`. None: never.
  const std::atomic<bool>* cancel = nullptr;
};

inline constexpr std::size_t text_body_limit = 10 * 1024 * 1024;

// How a success body becomes a record: read whole as text, then parsed
// (catalogues, latest version, stock search); or decoded as it streams in
// (account, credits, jobs, generation and sign-in calls).
enum class BodyStyle : std::uint8_t { Text, Streaming };

struct CloudRequest {
  std::string method = "GET";
  std::string path;  // begins with "/"; a query, if any, included
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<json::Value> json_body;
  BodyStyle style = BodyStyle::Text;

  static CloudRequest get(std::string path, BodyStyle style = BodyStyle::Text) {
    CloudRequest request;
    request.path = std::move(path);
    request.style = style;
    return request;
  }
  static CloudRequest post(std::string path, json::Value body, BodyStyle style = BodyStyle::Streaming) {
    CloudRequest request;
    request.method = "POST";
    request.path = std::move(path);
    request.json_body = std::move(body);
    request.style = style;
    return request;
  }
};

// A success (status below 400, 304 included).
struct CloudResponse {
  std::string url;  // the request URL as it appears in messages
  std::uint16_t status = 0;
  std::optional<std::string> etag;
  std::string body;  // the bytes as received (decompressed)
};

class CloudClient {
 public:
  // Signed in: every request carries the bearer token.
  static CloudClient make(std::string_view base_url, std::string token, ClientOptions options = {});
  // Without a session; `catalog_cache_dir` holds the catalogue cache, if any.
  static CloudClient without_session(std::string_view base_url,
                                     std::optional<std::filesystem::path> catalog_cache_dir,
                                     ClientOptions options = {});

  const std::string& base_url() const { return base_url_; }
  bool has_session() const { return token_.has_value(); }
  const std::optional<std::filesystem::path>& catalog_cache_dir() const { return catalog_cache_dir_; }
  std::string url_for(std::string_view path) const { return base_url_ + std::string(path); }

  // Sends one request and reads its body (at most 10 MiB). When given,
  // `body_failed` tells whether a failure came from reading a success body
  // (rather than from the transport or an error status).
  CloudResult<CloudResponse> send(const CloudRequest& request, bool* body_failed = nullptr) const;

  // `send`, then the body read as the call's record.
  template <class F>
  auto request_record(const CloudRequest& request, F&& read) const
      -> CloudResult<typename decltype(read(std::declval<const json::Value&>()))::value_type>;

 private:
  CloudClient(std::string_view base_url, std::optional<std::string> token,
              std::optional<std::filesystem::path> catalog_cache_dir, ClientOptions options);

  std::string base_url_;
  std::optional<std::string> token_;
  std::optional<std::filesystem::path> catalog_cache_dir_;
  std::unique_ptr<HttpAgent> agent_;
  const std::atomic<bool>* cancel_ = nullptr;
};

// The base URL with every trailing "/" removed.
std::string trim_base_url(std::string_view base_url);

// A JSON body: no spaces or line breaks, object keys in ascending byte order.
std::string compact_json(const json::Value& value);

// A success body read as a record, failures worded by the body's style.
template <class F>
auto decode_answer(const CloudResponse& response, BodyStyle style, F&& read)
    -> CloudResult<typename decltype(read(std::declval<const json::Value&>()))::value_type> {
  if (style == BodyStyle::Text) {
    auto record = read_answer(utf8_lossy(response.body), read);
    if (!record) return std::unexpected(CloudError::bad_response(fmt::format("{}: {}", response.url, record.error().text)));
    return std::move(*record);
  }
  auto record = read_answer(response.body, read);
  if (!record)
    return std::unexpected(
        CloudError::bad_response(fmt::format("{}: Failed to read JSON: {}", response.url, record.error().text)));
  return std::move(*record);
}

template <class F>
auto CloudClient::request_record(const CloudRequest& request, F&& read) const
    -> CloudResult<typename decltype(read(std::declval<const json::Value&>()))::value_type> {
  const CloudResponse response = MORVANE_TRY(send(request));
  return decode_answer(response, request.style, read);
}

// ---- latest version ------------------------------------------------------------

struct LatestVersion {
  std::string version;
  std::string download_url;
  std::optional<std::string> note;
  friend bool operator==(const LatestVersion&, const LatestVersion&) = default;
};

json::Result<LatestVersion> read_latest_version(const json::Value& node);

// GET "/v1/app/latest-version", without a session.
CloudResult<LatestVersion> check_latest_version(const CloudClient& client);

}  // namespace morvane::cloud
