#include "cloud/generate.hpp"

#include <array>
#include <cmath>
#include <utility>

#include "core/utf8.hpp"
#include "core/white_space.hpp"

namespace morvane::cloud {

namespace {

constexpr std::array<std::string_view, 3> segments{"image", "video", "tts"};

// White space, C1 controls and the byte-order mark.
bool is_unicode_space_or_control(char32_t c) {
  return is_white_space(c) || (c >= 0x80 && c <= 0x9F) || c == 0xFEFF;
}

}  // namespace

std::string_view generation_kind_segment(GenerationKind kind) { return segments[static_cast<std::size_t>(kind)]; }

json::Result<JobStatus> read_job_status(const json::Value& node) {
  static constexpr std::array<std::pair<std::string_view, JobStatus>, 4> names{{
      {"pending", JobStatus::Pending},
      {"running", JobStatus::Running},
      {"succeeded", JobStatus::Succeeded},
      {"failed", JobStatus::Failed},
  }};
  const std::string text = MORVANE_TRY(json::read_string(node));
  for (const auto& [name, status] : names)
    if (name == text) return status;
  return JobStatus::Unknown;
}

json::Result<Job> read_job(const json::Value& node) {
  auto r = MORVANE_TRY(json::RecordReader::open(node, "Job", 5));
  Job out;
  out.id = MORVANE_TRY(r.required("id", json::read_string));
  out.status = MORVANE_TRY(r.required("status", read_job_status));
  out.result_url = MORVANE_TRY(r.optional_or_absent("result_url", json::read_string));
  out.credits_charged = MORVANE_TRY(r.with_default("credits_charged", json::read_i64, std::int64_t{0}));
  out.error = MORVANE_TRY(r.optional_or_absent("error", json::read_string));
  return out;
}

json::Value generation_request_json(const GenerationRequest& request) {
  json::Value body = json::Value::object();
  body["prompt"] = request.prompt;
  body["model"] = request.model;
  body["idempotency_key"] = request.idempotency_key;
  if (request.duration_seconds) {
    const double seconds = *request.duration_seconds;
    body["duration_seconds"] = std::isfinite(seconds) ? json::Value(seconds) : json::Value(nullptr);
  }
  return body;
}

CloudResult<Job> submit_generation(const CloudClient& client, std::string_view segment,
                                   const GenerationRequest& request) {
  const CloudRequest call =
      CloudRequest::post("/v1/generate/" + std::string(segment), generation_request_json(request), BodyStyle::Streaming);
  return client.request_record(call, read_job);
}

CloudResult<Job> submit_generation_kind(const CloudClient& client, GenerationKind kind,
                                        const GenerationRequest& request) {
  return submit_generation(client, generation_kind_segment(kind), request);
}

bool is_safe_job_id(std::string_view job_id) {
  if (job_id.find("..") != std::string_view::npos || !is_valid_utf8(job_id)) return false;
  for (std::size_t i = 0; i < job_id.size();) {
    const char32_t c = next_char(job_id, i);
    // An escaped dot ("%2e") or a backslash could carry ".." past the check.
    if (c <= 0x20 || c == 0x7F || c == '?' || c == '#' || c == '%' || c == '\\' || is_unicode_space_or_control(c))
      return false;
  }
  return true;
}

CloudResult<Job> fetch_job(const CloudClient& client, std::string_view job_id) {
  if (!is_safe_job_id(job_id)) return std::unexpected(CloudError::bad_response("invalid job id"));
  return client.request_record(CloudRequest::get("/v1/jobs/" + std::string(job_id), BodyStyle::Streaming), read_job);
}

}  // namespace morvane::cloud
