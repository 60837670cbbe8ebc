#pragma once
// The AI media worker ("morvane-ai-media"): turns a prompt into an image, a
// short video or a voice-over as a job at a generation service, shows every
// job as a tile, and imports a finished result into the project.
//
// Where a job runs is decided afresh for every request: the user's own key
// for the outside queue service ("fal" in the settings) wins, else the
// signed-in account pays with its credits, else generation is off. A job is
// submitted once and polled every 2 s until it has succeeded, failed, or
// 600 s have passed since the submit returned.
//
// The worker thread owns its two result lists (they only grow, so a row's
// index never changes) and reaches files only through the download cache.
// `AiMediaState` lives on the UI thread and is written only by the closures
// the worker posts. The clock and the sleep between polls go through
// `AiMediaClock`, so a job's deadline can be run on virtual time.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "cloud/auth.hpp"
#include "cloud/cache.hpp"
#include "cloud/error.hpp"
#include "cloud/generate.hpp"
#include "cloud/token_store.hpp"
#include "core/image.hpp"
#include "decoder/animation.hpp"
#include "desktop/catalog_worker/catalog_worker.hpp"
#include "desktop/preview_worker/handle.hpp"

namespace morvane::desktop::ai_media {

inline constexpr std::string_view thread_name = "morvane-ai-media";
// The outside queue service as the user sees it: the name of its settings table.
inline constexpr std::string_view queue_service_name = "fal";

inline constexpr std::chrono::seconds job_deadline{600};
inline constexpr std::chrono::seconds poll_interval{2};
inline constexpr double video_duration_seconds = 5.0;

// ---- the UI global -----------------------------------------------------------------

// One result tile. `thumbnail` is empty (0 x 0) until an image result has
// been decoded; `state` is "generating", "ready", "imported" or "failed".
struct AiJobRow {
  RgbaImage thumbnail;
  std::string id;  // "{kind}:{index}", e.g. "image:0", "tts:3"
  std::string kind;
  std::string prompt;
  std::string state;
  // Whether the tile is picked in its panel; the worker never picks one.
  bool selected = false;
  friend bool operator==(const AiJobRow&, const AiJobRow&) = default;
};

struct AiMediaState {
  bool generation_enabled = false;
  bool busy = false;
  std::string message;
  std::vector<AiJobRow> media_results;
  std::string mode = "image";
  std::string prompt;
  std::string provider_note;
  std::vector<AiJobRow> voice_results;
  std::string voice_text;

  // Installed by the start-up wiring (see the handlers below).
  std::function<void(std::string kind, std::string prompt)> generate;
  std::function<void(std::string kind, std::int32_t index)> import_result;
  std::function<void()> refresh_provider;
};

// ---- requests ------------------------------------------------------------------------

struct AiMediaRequest {
  struct Generate {
    std::string kind;
    std::string prompt;
  };
  struct Import {
    std::string kind;
    std::uint32_t index = 0;
  };
  struct RefreshProvider {};

  using Variant = std::variant<Generate, Import, RefreshProvider>;
  Variant value;

  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  AiMediaRequest(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: implicit by design
};

// ---- kinds and providers ---------------------------------------------------------------

// "video" gives Video and "tts" gives Tts, exactly; every other text is Image.
cloud::GenerationKind generation_kind_of(std::string_view kind);
std::string_view generation_kind_name(cloud::GenerationKind kind);

// Where a job runs.
struct GenerationProvider {
  struct QueueKey {
    std::string key;
  };
  struct Account {
    cloud::StoredSession session;
  };
  struct Off {};

  using Variant = std::variant<QueueKey, Account, Off>;
  Variant value;

  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  GenerationProvider(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: implicit by design

  template <class T>
  bool is() const noexcept { return std::holds_alternative<T>(value); }
};

// The provider line and whether generation is possible.
std::string provider_line(const GenerationProvider& provider);
bool provider_enables_generation(const GenerationProvider& provider);

// The user's message for a failed submit or poll.
std::string generation_error_message(const cloud::CloudError& error);

// "ai/{FNV-1a 64 of the URL, decimal}.{ext}" and the thumbnail's
// "ai-thumbs/{hash}.img".
std::uint64_t fnv1a64(std::string_view bytes);
std::string result_extension(std::string_view url, cloud::GenerationKind kind);
std::string result_cache_key(std::string_view url, cloud::GenerationKind kind);
std::string thumbnail_cache_key(std::string_view url);

// ---- services ------------------------------------------------------------------------------

// Time as the worker sees it: the steady clock for the deadline, the sleep
// between polls, and the wall clock for idempotency keys and sessions.
class AiMediaClock : public cloud::AuthClock {
 public:
  // Milliseconds since 1970-01-01 UTC; none when the clock reads earlier.
  virtual std::optional<std::uint64_t> unix_millis() = 0;
};

AiMediaClock& system_ai_media_clock();

struct AiMediaServices {
  std::shared_ptr<UiPoster> poster;
  std::shared_ptr<cloud::DownloadCache> cache;
  // The settings file, read afresh for every provider resolution, and the
  // environment; the account's base URLs come from the same sources.
  cloud::EndpointSources endpoints = cloud::EndpointSources::system();
  cloud::CredentialStore* credentials = &cloud::system_credential_store();
  AiMediaClock* clock = &system_ai_media_clock();
  // Replaces the queue service's endpoint (tests).
  std::optional<std::string> queue_base_override;
  // The largest thumbnail file that is read; a larger one gives no thumbnail.
  std::uint64_t thumbnail_file_cap = decoder::max_image_file_bytes;
};

AiMediaServices default_ai_media_services(std::shared_ptr<UiPoster> poster, std::shared_ptr<cloud::DownloadCache> cache);

// ---- the worker ----------------------------------------------------------------------------

// One job as the worker keeps it; `result_url` is set once the job succeeded.
struct AiMediaResult {
  std::string prompt;
  std::optional<std::string> result_url;
  cloud::GenerationKind kind = cloud::GenerationKind::Image;
};

struct AiMediaWorker {
  AiMediaServices services;
  UiHandle<AiMediaState> window;
  preview_worker::PreviewWorkerHandle preview;
  std::vector<AiMediaResult> media;
  std::vector<AiMediaResult> voice;
  // The thread's stop token: a stop ends a generation's polling and cancels
  // a download in progress (through `cancel`, raised with it).
  std::stop_token stop{};
  std::shared_ptr<const std::atomic<bool>> cancel = std::make_shared<const std::atomic<bool>>(false);
};

// Settings first (a blank or missing key counts as none), then the stored
// session, else off.
GenerationProvider resolve_generation_provider(const AiMediaServices& services);
void publish_generation_provider(const AiMediaWorker& worker);

void run_generation(AiMediaWorker& worker, const AiMediaRequest::Generate& request);
void run_import(AiMediaWorker& worker, const AiMediaRequest::Import& request);
void handle_ai_media_request(AiMediaWorker& worker, AiMediaRequest request);

// Publishes the provider line, then handles requests until every sender is gone.
std::expected<catalogs::CatalogWorkerHandle<AiMediaRequest>, std::string> spawn_ai_media_worker(
    UiHandle<AiMediaState> window, preview_worker::PreviewWorkerHandle preview, AiMediaServices services);

// ---- the handlers of `AiMediaState`'s callbacks -----------------------------------------------

// Sends the kind as given and the prompt trimmed of white space at both ends.
std::function<void(std::string, std::string)> ai_generate_handler(Sender<AiMediaRequest> sender);
// A negative index sends nothing.
std::function<void(std::string, std::int32_t)> ai_import_handler(Sender<AiMediaRequest> sender);
std::function<void()> ai_refresh_provider_handler(Sender<AiMediaRequest> sender);

// Installs the three handlers on the record, each with its own sender.
void install_ai_media_handlers(AiMediaState& state, const Sender<AiMediaRequest>& sender);

}  // namespace morvane::desktop::ai_media
