#include "ai/providers/http.hpp"

#include <curl/curl.h>

#include <fmt/format.h>

namespace morvane::ai {
namespace {

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

void ensure_curl_global() { static const CurlGlobal once; }

struct Transfer {
  const BodySink* sink = nullptr;
  const CancelFlag* cancel = nullptr;
  CURL* easy = nullptr;
  HttpExchange* exchange = nullptr;
};

std::uint16_t response_status(CURL* easy) {
  long code = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  return code > 0 && code < 65536 ? static_cast<std::uint16_t>(code) : 0;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  const std::uint16_t status = response_status(t.easy);
  if (status >= 400) {
    ErrorBody& body = t.exchange->error_body;
    const std::size_t room = max_error_body - body.bytes.size();
    body.bytes.append(data, std::min(room, n));
    if (n > room) {
      body.truncated = true;
      t.exchange->stopped_by_sink = true;
      return 0;
    }
    return n;
  }
  if (!(*t.sink)(std::string_view(data, n))) {
    t.exchange->stopped_by_sink = true;
    return 0;
  }
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto& t = *static_cast<Transfer*>(user);
  return t.cancel != nullptr && t.cancel->load() ? 1 : 0;
}

}  // namespace

struct HttpClient::Handles {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  HttpSchemes schemes = HttpSchemes::HttpOrHttps;
  ~Handles() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
  }
};

HttpClient::HttpClient(HttpSchemes schemes) : handles_(std::make_unique<Handles>()) {
  ensure_curl_global();
  handles_->multi = curl_multi_init();
  handles_->easy = curl_easy_init();
  handles_->schemes = schemes;
}

HttpClient::~HttpClient() = default;
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;

HttpExchange HttpClient::perform(const HttpRequest& request, const BodySink& sink, const CancelFlag* cancel) {
  HttpExchange exchange;
  CURL* easy = handles_->easy;
  CURLM* multi = handles_->multi;
  if (easy == nullptr || multi == nullptr) {
    exchange.failure = "the HTTP client could not be created";
    return exchange;
  }
  Transfer transfer{&sink, cancel, easy, &exchange};
  curl_easy_reset(easy);
  const char* schemes = handles_->schemes == HttpSchemes::HttpsOnly ? "https" : "http,https";
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, schemes);
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, schemes);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
  // Credentials go only to the host they were given for.
  curl_easy_setopt(easy, CURLOPT_UNRESTRICTED_AUTH, 0L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 8192L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, "morvane");

  curl_slist* headers = nullptr;
  for (const std::string& h : request.headers) headers = curl_slist_append(headers, h.c_str());
  if (request.post) {
    // Without this libcurl would wait for a "100 Continue" on larger bodies.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body != nullptr ? request.body->data() : "");
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body != nullptr ? request.body->size() : 0));
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

  CURLcode result = CURLE_OK;
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
    result = CURLE_FAILED_INIT;
  } else {
    for (;;) {
      int running = 0;
      if (curl_multi_perform(multi, &running) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
      int queued = 0;
      bool done = false;
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
          result = msg->data.result;
          done = true;
        }
      }
      if (done || running == 0) break;
      if (cancel != nullptr && cancel->load()) {
        result = CURLE_ABORTED_BY_CALLBACK;
        break;
      }
      curl_multi_poll(multi, nullptr, 0, 50, nullptr);
    }
    curl_multi_remove_handle(multi, easy);
  }
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);

  exchange.status = response_status(easy);
  if (result == CURLE_ABORTED_BY_CALLBACK && cancel != nullptr && cancel->load()) {
    exchange.cancelled = true;
  } else if (result == CURLE_WRITE_ERROR && exchange.stopped_by_sink) {
    // Ended on purpose.
  } else if (result != CURLE_OK) {
    exchange.failure = curl_easy_strerror(result);
    // Redirect failures end without a usable reply.
    if (result == CURLE_TOO_MANY_REDIRECTS || result == CURLE_UNSUPPORTED_PROTOCOL) exchange.status = 0;
    if (exchange.status >= 400) exchange.error_body.read_failed = true;
  }
  return exchange;
}

AttemptResult HttpClient::attempt(const HttpRequest& request, const BodySink& sink, const CancelFlag* cancel,
                                  HttpExchange& exchange) {
  exchange = perform(request, sink, cancel);
  if (exchange.cancelled) return std::unexpected(NoReply{{}, true});
  if (exchange.status == 0) {
    return std::unexpected(
        NoReply{fmt::format("{}: {}", redacted_url(request.url), exchange.failure.value_or("no reply")), false});
  }
  return AttemptReply{exchange.status, exchange.error_body};
}

void add_bearer(std::vector<std::string>& headers, const std::optional<std::string>& key) {
  if (key) headers.push_back("Authorization: Bearer " + *key);
}

}  // namespace morvane::ai
