#include "cloud/client.hpp"

#include <algorithm>

#include "cloud/body_collector.hpp"
#include "cloud/http.hpp"
#include "core/utf8.hpp"

namespace morvane::cloud {

namespace {

bool has_header(const std::vector<std::pair<std::string, std::string>>& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) {
    return std::equal(h.first.begin(), h.first.end(), name.begin(), name.end(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
  });
}

}  // namespace

std::string trim_base_url(std::string_view base_url) {
  while (base_url.ends_with('/')) base_url.remove_suffix(1);
  return std::string(base_url);
}

std::string compact_json(const json::Value& value) {
  return value.dump(-1, ' ', false, json::Value::error_handler_t::replace);
}

CloudClient::CloudClient(std::string_view base_url, std::optional<std::string> token,
                         std::optional<std::filesystem::path> catalog_cache_dir, ClientOptions options)
    : base_url_(trim_base_url(base_url)),
      token_(std::move(token)),
      catalog_cache_dir_(std::move(catalog_cache_dir)),
      agent_(std::make_unique<HttpAgent>(
          AgentSettings{.connect_timeout = options.connect_timeout, .deadline = options.deadline, .stall_timeout = {}})),
      cancel_(options.cancel) {}

CloudClient CloudClient::make(std::string_view base_url, std::string token, ClientOptions options) {
  return CloudClient(base_url, std::move(token), std::nullopt, options);
}

CloudClient CloudClient::without_session(std::string_view base_url,
                                         std::optional<std::filesystem::path> catalog_cache_dir,
                                         ClientOptions options) {
  return CloudClient(base_url, std::nullopt, std::move(catalog_cache_dir), options);
}

CloudResult<CloudResponse> CloudClient::send(const CloudRequest& request, bool* body_failed) const {
  if (body_failed != nullptr) *body_failed = false;
  const std::string url = url_for(request.path);
  const std::string context = url_context(url);
  // Base URLs come from settings and the environment unchecked: a token only
  // travels encrypted, or never leaves this computer.
  if (token_ && is_plain_http_off_loopback(url))
    return std::unexpected(CloudError::network(
        fmt::format("{}: refusing to send the session token over plain http to another computer", context)));

  HttpRequest http{.method = request.method, .url = url, .headers = {}, .body = std::nullopt};
  if (token_) http.headers.push_back({"Authorization", "Bearer " + *token_, true});
  for (const auto& [name, value] : request.headers) http.headers.push_back({name, value, false});
  if (request.json_body) {
    http.body = compact_json(*request.json_body);
    if (!has_header(request.headers, "content-type")) http.headers.push_back({"Content-Type", "application/json", false});
  }

  BodyCollector collector(text_body_limit, cancel_);
  const TransferResult result = agent_->perform(http, collector);
  if (collector.cancelled()) return std::unexpected(CloudError(CloudError::Cancelled{}));
  if (!result.head) {
    return std::unexpected(CloudError::from_http(context, HttpFailure{HttpFailure::Transport{result.failure}}));
  }
  const std::uint16_t status = result.head->status;
  if (status >= 400) {
    std::optional<std::string> body;
    if (result.ok() || collector.error_body_complete()) body = utf8_lossy(collector.body());
    return std::unexpected(CloudError::from_http(context, HttpFailure{HttpFailure::Status{status, std::move(body)}}));
  }
  if (!result.ok()) {
    if (body_failed != nullptr) *body_failed = true;
    const std::string reason = collector.too_big() ? std::string("response too big for into_string") : result.failure;
    if (request.style == BodyStyle::Text)
      return std::unexpected(CloudError::network(fmt::format("{}: reading body: {}", context, reason)));
    if (result.timed_out) return std::unexpected(CloudError::bad_response(fmt::format("{}: {}", context, reason)));
    return std::unexpected(CloudError::bad_response(fmt::format("{}: Failed to read JSON: {}", context, reason)));
  }
  return CloudResponse{.url = context, .status = status, .etag = result.head->header("etag"),
                       .body = std::move(collector.body())};
}

json::Result<LatestVersion> read_latest_version(const json::Value& node) {
  auto r = MORVANE_TRY(json::RecordReader::open(node, "LatestVersion", 3));
  LatestVersion out;
  out.version = MORVANE_TRY(r.required("version", json::read_string));
  out.download_url = MORVANE_TRY(r.required("download_url", json::read_string));
  out.note = MORVANE_TRY(r.optional_or_absent("note", json::read_string));
  return out;
}

CloudResult<LatestVersion> check_latest_version(const CloudClient& client) {
  return client.request_record(CloudRequest::get("/v1/app/latest-version"), read_latest_version);
}

}  // namespace morvane::cloud
