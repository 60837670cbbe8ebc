#pragma once
// AI media generation jobs. A request starts a job at a provider; the job is
// read again until it has succeeded (with the URL of the generated file) or
// failed. Two providers stand behind `GenerationBackend`: the cloud service,
// paid with the account's credits (`CloudGenerationBackend`, here), and an
// outside generation queue used with the user's own key
// (cloud/queue_generation.hpp). Both report with the same `Job`.
//
// Blocking; the AI media worker owns one backend per generation and calls it
// from its own thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/client.hpp"
#include "cloud/error.hpp"
#include "core/json.hpp"

namespace morvane::cloud {

enum class GenerationKind : std::uint8_t { Image, Video, Tts };

// "image", "video", "tts": the last segment of the request path.
std::string_view generation_kind_segment(GenerationKind kind);

struct GenerationRequest {
  std::optional<double> duration_seconds;  // videos only
  std::string prompt;
  std::string model;  // empty: the provider's default
  std::string idempotency_key;
  friend bool operator==(const GenerationRequest&, const GenerationRequest&) = default;
};

enum class JobStatus : std::uint8_t { Pending, Running, Succeeded, Failed, Unknown };

struct Job {
  std::string id;
  JobStatus status = JobStatus::Unknown;
  std::optional<std::string> result_url;
  std::int64_t credits_charged = 0;
  std::optional<std::string> error;
  friend bool operator==(const Job&, const Job&) = default;
};

// Any string other than the four known states reads as `Unknown`.
json::Result<JobStatus> read_job_status(const json::Value& node);
json::Result<Job> read_job(const json::Value& node);

// {"duration_seconds"?, "idempotency_key", "model", "prompt"}; a duration that
// is not finite is written as null.
json::Value generation_request_json(const GenerationRequest& request);

class GenerationBackend {
 public:
  virtual ~GenerationBackend() = default;
  virtual CloudResult<Job> submit(GenerationKind kind, const GenerationRequest& request) = 0;
  virtual CloudResult<Job> poll(std::string_view job_id) = 0;
};

// POST "/v1/generate/<segment>" with the request as JSON.
CloudResult<Job> submit_generation(const CloudClient& client, std::string_view segment,
                                   const GenerationRequest& request);
CloudResult<Job> submit_generation_kind(const CloudClient& client, GenerationKind kind,
                                        const GenerationRequest& request);

// GET "/v1/jobs/<id>". The id goes into the path as it is, "/" included, but
// an id that could leave that path ("?", "#", "..", "%", backslash, white space or
// control characters) is refused without a request as a bad response
// "invalid job id".
CloudResult<Job> fetch_job(const CloudClient& client, std::string_view job_id);

// Whether `job_id` may be put into the path of `fetch_job`.
bool is_safe_job_id(std::string_view job_id);

// The cloud service as a backend; holds a signed-in client.
class CloudGenerationBackend final : public GenerationBackend {
 public:
  explicit CloudGenerationBackend(CloudClient client) : client_(std::move(client)) {}
  CloudResult<Job> submit(GenerationKind kind, const GenerationRequest& request) override {
    return submit_generation_kind(client_, kind, request);
  }
  CloudResult<Job> poll(std::string_view job_id) override { return fetch_job(client_, job_id); }

 private:
  CloudClient client_;
};

}  // namespace morvane::cloud
