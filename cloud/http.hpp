#pragma once
// HttpAgent: the blocking HTTP transport under every cloud call and download.
//
// One libcurl handle per agent, so connections are kept alive and reused
// between the requests of one agent. Only http and https are spoken. Redirects
// (at most 5) are followed here rather than by libcurl, so that headers
// marked as credentials are dropped before the first hop: a redirect target
// never sees them. Bodies are handed to the caller's `ResponseHandler` as they
// arrive; nothing is buffered here.
//
// Thread-safe: requests on one agent are serialised by its mutex.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvane::cloud {

struct AgentSettings {
  std::chrono::milliseconds connect_timeout{10'000};
  // From the start of the request to the end of the body, across redirects.
  std::optional<std::chrono::milliseconds> deadline;
  // A transfer that receives no byte for this long fails.
  std::optional<std::chrono::milliseconds> stall_timeout;
};

struct HttpHeader {
  std::string name;
  std::string value;
  bool credential = false;  // dropped when a redirect is followed
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<HttpHeader> headers;
  std::optional<std::string> body;
};

// The head of the final answer (after redirects).
struct HttpHead {
  std::uint16_t status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, in order

  // The first header of that (lower-case) name.
  std::optional<std::string> header(std::string_view name) const;
};

class ResponseHandler {
 public:
  virtual ~ResponseHandler() = default;
  // The final answer's head; false stops the transfer.
  virtual bool on_head(const HttpHead& head) = 0;
  // The next piece of the (decoded) body; false stops the transfer.
  virtual bool on_body(std::string_view bytes) = 0;
  // Called about once a second and with every piece; false stops the transfer.
  virtual bool keep_going() { return true; }
};

struct TransferResult {
  // The head of the final answer, once it arrived.
  std::optional<HttpHead> head;
  // Empty on success; else why the transfer failed.
  std::string failure;
  bool stopped_by_handler = false;
  bool timed_out = false;  // the failure was a time-out (connect, deadline or stall)
  bool ok() const { return failure.empty() && !stopped_by_handler; }
};

class HttpAgent {
 public:
  explicit HttpAgent(AgentSettings settings);
  ~HttpAgent();
  HttpAgent(const HttpAgent&) = delete;
  HttpAgent& operator=(const HttpAgent&) = delete;

  TransferResult perform(const HttpRequest& request, ResponseHandler& handler);

  const AgentSettings& settings() const { return settings_; }

 private:
  struct Hop;
  TransferResult perform_locked(const HttpRequest& request, ResponseHandler& handler);

  AgentSettings settings_;
  std::mutex mutex_;
  void* curl_ = nullptr;
};

// The scheme of a URL in lower case ("https"), or none when it has no scheme.
std::optional<std::string> url_scheme(std::string_view url);
bool is_http_url(std::string_view url);
// True for plain-http URLs whose host is not the loopback interface.
bool is_plain_http_off_loopback(std::string_view url);

inline constexpr int max_redirects = 5;

}  // namespace morvane::cloud
