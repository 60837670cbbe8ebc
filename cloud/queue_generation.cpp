#include "cloud/queue_generation.hpp"

#include <array>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "cloud/client.hpp"
#include "cloud/outside.hpp"
#include "core/utf8.hpp"

namespace morvane::cloud {

namespace {

const json::Value* member(const json::Value& node, std::string_view key) {
  if (!node.is_object()) return nullptr;
  const auto it = node.find(key);
  return it == node.end() ? nullptr : &*it;
}

std::optional<std::string> url_in(const json::Value* node) {
  if (node == nullptr) return std::nullopt;
  const json::Value* url = member(*node, "url");
  if (url == nullptr || !url->is_string()) return std::nullopt;
  return url->get<std::string>();
}

HttpRequest authorised(const QueueGenerationClient& client, std::string method, std::string url) {
  HttpRequest request{.method = std::move(method), .url = std::move(url), .headers = {}, .body = {}};
  request.headers.push_back({"Authorization", "Key " + client.key(), true});
  return request;
}

CloudResult<json::Value> send_for_json(const QueueGenerationClient& client, const HttpRequest& request) {
  const std::array<std::string_view, 1> secrets{client.key()};
  const std::string body = MORVANE_TRY(send_outside(client.agent(), request, secrets));
  auto answer = json::parse(utf8_lossy(body));
  if (!answer)
    return std::unexpected(CloudError::bad_response(
        redact(fmt::format("{}: {}", url_context(request.url), answer.error().text), secrets)));
  return std::move(*answer);
}

Job job_of(std::string id, JobStatus status) {
  return Job{.id = std::move(id), .status = status, .result_url = std::nullopt, .credits_charged = 0,
             .error = std::nullopt};
}

bool is_usable_request_id(std::string_view id) { return !id.empty() && id != "." && id != ".."; }

}  // namespace

std::string_view default_queue_model(GenerationKind kind) {
  switch (kind) {
    case GenerationKind::Image: return "fal-ai/flux/schnell";
    case GenerationKind::Video: return "fal-ai/ltx-video";
    case GenerationKind::Tts: return "fal-ai/kokoro";
  }
  return "fal-ai/flux/schnell";
}

QueueGenerationClient QueueGenerationClient::make(std::string key, std::optional<std::string> base_override) {
  QueueGenerationClient client;
  client.key_ = std::move(key);
  client.base_url_ = trim_base_url(base_override && !base_override->empty() ? *base_override : queue_api_base);
  client.agent_ = std::make_unique<HttpAgent>(AgentSettings{.connect_timeout = std::chrono::seconds(10),
                                                            .deadline = std::chrono::seconds(60),
                                                            .stall_timeout = std::nullopt});
  return client;
}

CloudResult<Job> QueueGenerationClient::submit(GenerationKind kind, const GenerationRequest& request) {
  return submit_queue_generation(*this, kind, request);
}

CloudResult<Job> QueueGenerationClient::poll(std::string_view job_id) { return poll_queue_generation(*this, job_id); }

json::Value queue_request_json(GenerationKind kind, const GenerationRequest& request) {
  json::Value body = json::Value::object();
  switch (kind) {
    case GenerationKind::Image: body["prompt"] = request.prompt; break;
    case GenerationKind::Video:
      body["prompt"] = request.prompt;
      if (request.duration_seconds) {
        const double seconds = *request.duration_seconds;
        body["duration"] = std::isfinite(seconds) ? json::Value(seconds) : json::Value(nullptr);
      }
      break;
    case GenerationKind::Tts: body["text"] = request.prompt; break;
  }
  return body;
}

CloudResult<Job> submit_queue_generation(const QueueGenerationClient& client, GenerationKind kind,
                                         const GenerationRequest& request) {
  const std::string model = request.model.empty() ? std::string(default_queue_model(kind)) : request.model;
  if (!is_safe_job_id(model))
    return std::unexpected(CloudError::bad_response("invalid model id " + json::debug_quoted(model)));
  HttpRequest post = authorised(client, "POST", client.base_url() + "/" + model);
  post.headers.push_back({"Content-Type", "application/json", false});
  post.body = compact_json(queue_request_json(kind, request));
  const json::Value answer = MORVANE_TRY(send_for_json(client, post));
  const json::Value* request_id = member(answer, "request_id");
  if (request_id == nullptr || !request_id->is_string())
    return std::unexpected(CloudError::bad_response(url_context(post.url) + ": no request_id"));
  return job_of(model + "#" + request_id->get<std::string>(), JobStatus::Running);
}

CloudResult<Job> poll_queue_generation(const QueueGenerationClient& client, std::string_view job_id) {
  const std::size_t hash = job_id.find('#');
  const std::string_view model = hash == std::string_view::npos ? std::string_view() : job_id.substr(0, hash);
  const std::string_view request_id = hash == std::string_view::npos ? std::string_view() : job_id.substr(hash + 1);
  if (hash == std::string_view::npos || model.empty() || !is_safe_job_id(model) || !is_usable_request_id(request_id))
    return std::unexpected(CloudError::bad_response("malformed fal job id: " + std::string(job_id)));

  const std::string request_url =
      fmt::format("{}/{}/requests/{}", client.base_url(), model, percent_encode_segment(request_id));
  const json::Value status = MORVANE_TRY(queue_get_json(client, request_url + "/status"));
  const json::Value* state = member(status, "status");
  if (state == nullptr || !state->is_string() || state->get<std::string>() != "COMPLETED")
    return job_of(std::string(job_id), JobStatus::Running);

  const json::Value result = MORVANE_TRY(queue_get_json(client, request_url));
  if (auto url = extract_media_url(result)) {
    Job job = job_of(std::string(job_id), JobStatus::Succeeded);
    job.result_url = std::move(*url);
    return job;
  }
  Job job = job_of(std::string(job_id), JobStatus::Failed);
  job.error = std::string(queue_no_media);
  return job;
}

CloudResult<json::Value> queue_get_json(const QueueGenerationClient& client, const std::string& url) {
  return send_for_json(client, authorised(client, "GET", url));
}

std::optional<std::string> extract_media_url(const json::Value& result) {
  if (const json::Value* images = member(result, "images"); images != nullptr && images->is_array() && !images->empty())
    if (auto url = url_in(&images->front())) return url;
  for (const std::string_view key : {"video", "audio", "audio_file"})
    if (auto url = url_in(member(result, key))) return url;
  return url_in(&result);
}

}  // namespace morvane::cloud
