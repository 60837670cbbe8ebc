#pragma once
// Generation at an outside queue service with the user's own key: `submit`
// queues a request for a model, `poll` asks for its status and, once it is
// complete, fetches the result and picks the media URL out of it. The job id
// is the model, "#" and the service's request id.
//
// Every request carries "Authorization: Key <key>"; the key never appears in
// an error text. Blocking; the AI media worker's thread only.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/error.hpp"
#include "cloud/generate.hpp"
#include "cloud/http.hpp"
#include "core/json.hpp"

namespace morvane::cloud {

inline constexpr std::string_view queue_api_base = "https://queue.fal.run";
inline constexpr std::string_view queue_no_media = "the provider returned no media";

// The model used when a request leaves `model` empty.
std::string_view default_queue_model(GenerationKind kind);

class QueueGenerationClient final : public GenerationBackend {
 public:
  // Agent: 10 s connect, 60 s per request. `base_override` (tests only)
  // replaces the service's queue endpoint.
  static QueueGenerationClient make(std::string key, std::optional<std::string> base_override = std::nullopt);

  QueueGenerationClient(QueueGenerationClient&&) noexcept = default;
  QueueGenerationClient& operator=(QueueGenerationClient&&) noexcept = default;

  CloudResult<Job> submit(GenerationKind kind, const GenerationRequest& request) override;
  CloudResult<Job> poll(std::string_view job_id) override;

  const std::string& base_url() const { return base_url_; }
  const std::string& key() const { return key_; }
  HttpAgent& agent() const { return *agent_; }

 private:
  QueueGenerationClient() = default;
  std::string key_;
  std::string base_url_;
  std::unique_ptr<HttpAgent> agent_;
};

// The body of a queue request: {"prompt"} for images, {"prompt", "duration"?}
// for videos (a non-finite duration as null), {"text"} for speech.
json::Value queue_request_json(GenerationKind kind, const GenerationRequest& request);

// POST base + "/" + model. A model that is not a safe path ("..", "?", "#",
// white space, control characters) is refused without a request.
CloudResult<Job> submit_queue_generation(const QueueGenerationClient& client, GenerationKind kind,
                                         const GenerationRequest& request);

// Status, then (once "COMPLETED") the result. The request id is
// percent-encoded into the URLs; a malformed id fails without a request.
CloudResult<Job> poll_queue_generation(const QueueGenerationClient& client, std::string_view job_id);

// An authenticated GET whose answer is any JSON value.
CloudResult<json::Value> queue_get_json(const QueueGenerationClient& client, const std::string& url);

// The first JSON string among: "url" of the first of "images", "url" of
// "video", of "audio", of "audio_file", the top-level "url".
std::optional<std::string> extract_media_url(const json::Value& result);

}  // namespace morvane::cloud
