#include "cloud/http.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>

namespace morvane::cloud {

namespace {

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct CurlSlist {
  curl_slist* list = nullptr;
  ~CurlSlist() { curl_slist_free_all(list); }
  void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

struct CurlUrl {
  CURLU* handle = curl_url();
  ~CurlUrl() { curl_url_cleanup(handle); }
  std::optional<std::string> part(CURLUPart which) const {
    char* value = nullptr;
    if (curl_url_get(handle, which, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
  }
};

TransferResult failed(std::string reason) {
  TransferResult result;
  result.failure = std::move(reason);
  return result;
}

}  // namespace

std::optional<std::string> HttpHead::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (key == name) return value;
  return std::nullopt;
}

std::optional<std::string> url_scheme(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    if (!(std::isalnum(c) || c == '+' || c == '-' || c == '.')) return std::nullopt;
  }
  return lower(url.substr(0, colon));
}

bool is_http_url(std::string_view url) {
  const auto scheme = url_scheme(url);
  return scheme && (*scheme == "http" || *scheme == "https");
}

bool is_plain_http_off_loopback(std::string_view url) {
  if (url_scheme(url) != "http") return false;
  init_curl_once();
  CurlUrl parsed;
  if (parsed.handle == nullptr) return true;
  if (curl_url_set(parsed.handle, CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) return true;
  const auto host = parsed.part(CURLUPART_HOST);
  if (!host) return true;
  const std::string name = lower(*host);
  if (name == "localhost" || name == "[::1]") return false;
  // 127.0.0.0/8 written as a dotted quad.
  unsigned a = 0, b = 0, c = 0, d = 0;
  char tail = 0;
  if (std::sscanf(name.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) == 4 && a == 127 && b < 256 && c < 256 &&
      d < 256)
    return false;
  return true;
}

struct HttpAgent::Hop {
  ResponseHandler* handler = nullptr;
  CURL* curl = nullptr;
  HttpHead pending;
  std::optional<HttpHead> head;
  bool redirect = false;
  bool stopped = false;
  std::optional<std::chrono::milliseconds> stall_timeout;
  std::chrono::steady_clock::time_point last_data = std::chrono::steady_clock::now();
  curl_off_t last_received = -1;
  bool stalled = false;

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* hop = static_cast<Hop*>(user);
    const std::size_t total = size * count;
    const std::string_view line(data, total);
    if (line.starts_with("HTTP/")) {
      hop->pending = {};
      return total;
    }
    if (trim(line).empty()) {
      long status = 0;
      curl_easy_getinfo(hop->curl, CURLINFO_RESPONSE_CODE, &status);
      if (status < 200) return total;  // an interim answer; the real one follows
      hop->pending.status = static_cast<std::uint16_t>(std::clamp(status, 0L, 65535L));
      if (is_redirect_status(status) && hop->pending.header("location")) {
        hop->redirect = true;
        hop->head = hop->pending;
        return total;
      }
      hop->head = hop->pending;
      if (!hop->handler->on_head(*hop->head)) {
        hop->stopped = true;
        return 0;
      }
      return total;
    }
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos)
      hop->pending.headers.emplace_back(lower(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
    return total;
  }

  static std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
    auto* hop = static_cast<Hop*>(user);
    const std::size_t total = size * count;
    hop->last_data = std::chrono::steady_clock::now();
    if (hop->redirect) return total;
    if (!hop->handler->keep_going() || !hop->handler->on_body(std::string_view(data, total))) {
      hop->stopped = true;
      return 0;
    }
    return total;
  }

  // libcurl calls this at least once a second, also while nothing arrives.
  static int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    auto* hop = static_cast<Hop*>(user);
    const auto now = std::chrono::steady_clock::now();
    if (received != hop->last_received) {
      hop->last_received = received;
      hop->last_data = now;
    } else if (hop->stall_timeout && now - hop->last_data >= *hop->stall_timeout) {
      hop->stalled = true;
      return 1;
    }
    if (!hop->handler->keep_going()) {
      hop->stopped = true;
      return 1;
    }
    return 0;
  }
};

HttpAgent::HttpAgent(AgentSettings settings) : settings_(settings) {
  init_curl_once();
  curl_ = curl_easy_init();
}

HttpAgent::~HttpAgent() {
  if (curl_ != nullptr) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

TransferResult HttpAgent::perform(const HttpRequest& request, ResponseHandler& handler) {
  std::lock_guard lock(mutex_);
  return perform_locked(request, handler);
}

TransferResult HttpAgent::perform_locked(const HttpRequest& request, ResponseHandler& handler) {
  auto* curl = static_cast<CURL*>(curl_);
  if (curl == nullptr) return failed("the HTTP client could not be initialised");
  const auto start = std::chrono::steady_clock::now();
  HttpRequest current = request;
  for (int hop_index = 0;; ++hop_index) {
    if (!is_http_url(current.url)) return failed("only http and https URLs are supported");
    for (const auto& header : current.headers) {
      if (header.name.find_first_of("\r\n:") != std::string::npos ||
          header.value.find_first_of("\r\n") != std::string::npos)
        return failed(fmt::format("header {} holds a line break", header.name.substr(0, 64)));
    }

    curl_easy_reset(curl);
    char error_buffer[CURL_ERROR_SIZE] = {};
    Hop hop;
    hop.handler = &handler;
    hop.curl = curl;
    CurlSlist headers;
    bool has_range_or_encoding = false;
    for (const auto& header : current.headers) {
      const std::string name = lower(header.name);
      if (name == "range" || name == "accept-encoding") has_range_or_encoding = true;
      headers.add(header.name + ": " + header.value);
    }
    headers.add("Expect:");

    curl_easy_setopt(curl, CURLOPT_URL, current.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 65536L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connect_timeout.count()));
    if (settings_.deadline) {
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      const auto left = *settings_.deadline - spent;
      if (left.count() <= 0) return failed("the request deadline passed");
      curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    }
    hop.stall_timeout = settings_.stall_timeout;
    if (!has_range_or_encoding) curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
    if (current.method == "GET") {
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (current.method == "HEAD") {
      curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else {
      if (current.method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, current.method.c_str());
      const std::string& body = current.body ? *current.body : std::string();
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Hop::on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Hop::on_write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &hop);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Hop::on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &hop);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

    const CURLcode code = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    TransferResult result;
    if (!hop.redirect) result.head = hop.head;
    if (hop.stopped) {
      result.stopped_by_handler = true;
      return result;
    }
    if (hop.stalled) {
      result.timed_out = true;
      result.failure = fmt::format("no data arrived for {} ms", settings_.stall_timeout->count());
      return result;
    }
    if (code != CURLE_OK) {
      result.timed_out = code == CURLE_OPERATION_TIMEDOUT;
      result.failure = error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl_easy_strerror(code));
      return result;
    }
    if (!hop.redirect) return result;

    if (hop_index == max_redirects) return failed(fmt::format("too many redirects (more than {})", max_redirects));
    char* target = nullptr;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &target);
    if (target == nullptr) return failed("redirect without a usable location");
    if (!is_http_url(target)) return failed("redirect to a URL that is neither http nor https");
    current.url = target;
    std::erase_if(current.headers, [](const HttpHeader& h) { return h.credential; });
    const std::uint16_t status = hop.head->status;
    const bool to_get = (status == 303 && current.method != "HEAD") ||
                        ((status == 301 || status == 302) && current.method == "POST");
    if (to_get) {
      current.method = "GET";
      current.body.reset();
      std::erase_if(current.headers, [](const HttpHeader& h) {
        const std::string name = lower(h.name);
        return name == "content-type" || name == "content-length";
      });
    }
  }
}

}  // namespace morvane::cloud
