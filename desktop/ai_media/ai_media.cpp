#include "desktop/ai_media/ai_media.hpp"

#include <atomic>
#include <fstream>
#include <span>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "cloud/client.hpp"
#include "cloud/download.hpp"
#include "cloud/queue_generation.hpp"
#include "core/log.hpp"
#include "core/white_space.hpp"
#include "decoder/animation.hpp"
#include "settings/settings.hpp"

namespace morvane::desktop::ai_media {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::ai_media";

constexpr std::string_view ui_word = "ai";

void post(const AiMediaWorker& worker, UiClosure closure) {
  catalogs::post_catalog_update(*worker.services.poster, ui_word, kLogTarget, std::move(closure));
}

std::string row_id(cloud::GenerationKind kind, std::size_t index) {
  return fmt::format("{}:{}", generation_kind_name(kind), index);
}

std::vector<AiJobRow>& rows_of(AiMediaState& state, cloud::GenerationKind kind) {
  return kind == cloud::GenerationKind::Tts ? state.voice_results : state.media_results;
}

std::vector<AiMediaResult>& list_of(AiMediaWorker& worker, cloud::GenerationKind kind) {
  return kind == cloud::GenerationKind::Tts ? worker.voice : worker.media;
}

void post_message(const AiMediaWorker& worker, std::string message) {
  post(worker, [window = worker.window, message = std::move(message)]() mutable {
    if (const auto state = window.upgrade()) state->message = std::move(message);
  });
}

// Changes the row only while the row at `index` is still the job's own.
void post_row_state(const AiMediaWorker& worker, cloud::GenerationKind kind, std::size_t index, std::string row_state) {
  post(worker, [window = worker.window, kind, index, id = row_id(kind, index), row_state = std::move(row_state)] {
    const auto state = window.upgrade();
    if (!state) return;
    auto& rows = rows_of(*state, kind);
    if (index < rows.size() && rows[index].id == id) rows[index].state = row_state;
  });
}

void post_job_started(const AiMediaWorker& worker, cloud::GenerationKind kind, std::size_t index, std::string prompt) {
  AiJobRow row{{}, row_id(kind, index), std::string(generation_kind_name(kind)), std::move(prompt), "generating", false};
  post(worker, [window = worker.window, kind, row = std::move(row)]() mutable {
    const auto state = window.upgrade();
    if (!state) return;
    state->busy = true;
    state->message.clear();
    auto rows = rows_of(*state, kind);
    rows.push_back(std::move(row));
    rows_of(*state, kind) = std::move(rows);
  });
}

void post_job_done(const AiMediaWorker& worker) {
  post(worker, [window = worker.window] {
    if (const auto state = window.upgrade()) state->busy = false;
  });
}

void fail_job(const AiMediaWorker& worker, cloud::GenerationKind kind, std::size_t index, std::string message) {
  log::warn(kLogTarget, fmt::format("generation failed: {}", message));
  post_row_state(worker, kind, index, "failed");
  post(worker, [window = worker.window, message = std::move(message)]() mutable {
    const auto state = window.upgrade();
    if (!state) return;
    state->busy = false;
    state->message = std::move(message);
  });
}

// At most `cap` bytes of a regular file; none when it is larger or unreadable.
std::optional<std::vector<std::uint8_t>> read_capped(const std::filesystem::path& path, std::uint64_t cap) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  constexpr std::size_t block = 64 * 1024;
  std::uint64_t total = 0;
  for (;;) {
    const std::size_t old = bytes.size();
    bytes.resize(old + block);
    in.read(reinterpret_cast<char*>(bytes.data() + old), static_cast<std::streamsize>(block));
    const auto got = static_cast<std::size_t>(in.gcount());
    bytes.resize(old + got);
    total += got;
    if (total > cap) return std::nullopt;
    if (got < block) break;
  }
  if (in.bad()) return std::nullopt;
  return bytes;
}

void make_thumbnail(const AiMediaWorker& worker, std::size_t index, const std::string& url) {
  auto operation = cloud::begin_cache_operation(*worker.services.cache, thumbnail_cache_key(url));
  if (!operation) return;
  const std::filesystem::path path = operation->path();
  std::optional<std::vector<std::uint8_t>> bytes;
  if (catalogs::is_cached_file(path) || cloud::download_to_file(url, path, *worker.cancel))
    bytes = read_capped(path, worker.services.thumbnail_file_cap);
  cloud::end_cache_operation(std::move(*operation));
  if (!bytes) return;
  auto image = decoder::decode_image_bytes(std::span<const std::uint8_t>(*bytes));
  if (!image) return;
  post(worker, [window = worker.window, index, id = row_id(cloud::GenerationKind::Image, index),
                image = std::move(*image)]() mutable {
    const auto state = window.upgrade();
    if (!state) return;
    if (index < state->media_results.size() && state->media_results[index].id == id)
      state->media_results[index].thumbnail = std::move(image);
  });
}

// The backend of one job, or nothing after a message was shown.
std::unique_ptr<cloud::GenerationBackend> backend_for(const AiMediaWorker& worker, GenerationProvider provider) {
  const AiMediaServices& services = worker.services;
  if (auto* queue = std::get_if<GenerationProvider::QueueKey>(&provider.value))
    return std::make_unique<cloud::QueueGenerationClient>(
        cloud::QueueGenerationClient::make(std::move(queue->key), services.queue_base_override));
  if (auto* account = std::get_if<GenerationProvider::Account>(&provider.value)) {
    const std::string base = cloud::api_base_url(services.endpoints);
    cloud::StoredSession session = std::move(account->session);
    if (session.expires_soon(*services.clock)) {
      // The refresh exchange lives with the sign-in service, as for every
      // other user of the session.
      auto grant = cloud::refresh_session(cloud::auth_base_url(services.endpoints), session.refresh_token,
                                          *services.clock);
      if (!grant) {
        post_message(worker, fmt::format("Session expired — sign in again. ({})", grant.error().message()));
        return nullptr;
      }
      session = cloud::StoredSession::from_token(*grant, *services.clock);
      if (auto stored = cloud::store_session(session, *services.credentials); !stored)
        log::warn(kLogTarget, fmt::format("keychain store after refresh failed: {}", stored.error().message()));
    }
    cloud::ClientOptions options;
    options.cancel = worker.cancel.get();
    return std::make_unique<cloud::CloudGenerationBackend>(
        cloud::CloudClient::make(base, session.access_token, options));
  }
  post_message(worker, fmt::format("Sign in (Settings > Account) or add a {} key to generate.", queue_service_name));
  return nullptr;
}

class SystemAiMediaClock final : public AiMediaClock {
 public:
  std::chrono::steady_clock::time_point monotonic_now() override { return cloud::system_auth_clock().monotonic_now(); }
  void sleep_for(std::chrono::steady_clock::duration duration) override { std::this_thread::sleep_for(duration); }
  std::optional<std::uint64_t> unix_seconds() override { return cloud::system_auth_clock().unix_seconds(); }
  std::optional<std::uint64_t> unix_millis() override {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    if (since.count() < 0) return std::nullopt;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
  }
};

}  // namespace

// ---- kinds, providers, messages ---------------------------------------------------------

cloud::GenerationKind generation_kind_of(std::string_view kind) {
  if (kind == "video") return cloud::GenerationKind::Video;
  if (kind == "tts") return cloud::GenerationKind::Tts;
  return cloud::GenerationKind::Image;
}

std::string_view generation_kind_name(cloud::GenerationKind kind) { return cloud::generation_kind_segment(kind); }

std::string provider_line(const GenerationProvider& provider) {
  if (provider.is<GenerationProvider::QueueKey>())
    return fmt::format("Runs on your {} key — the Morvane backend is not involved.", queue_service_name);
  if (provider.is<GenerationProvider::Account>())
    return "Runs on Morvane credits (Settings > Account shows your balance).";
  return fmt::format("Generation is off: sign in or add a {} key.", queue_service_name);
}

bool provider_enables_generation(const GenerationProvider& provider) {
  return !provider.is<GenerationProvider::Off>();
}

std::string generation_error_message(const cloud::CloudError& error) {
  if (error.is<cloud::CloudError::Network>()) return "Couldn't reach the generation service.";
  if (const auto* server = error.get_if<cloud::CloudError::Server>()) {
    if (server->status == 401) return "Session expired — sign in again.";
    if (server->status == 402) return "Out of credits — buy a pack in Settings > Account.";
    return fmt::format("The generation service said no ({}).", server->status);
  }
  return "Generation failed — try again.";
}

std::uint64_t fnv1a64(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

std::string result_extension(std::string_view url, cloud::GenerationKind kind) {
  const std::string_view fallback = kind == cloud::GenerationKind::Video ? "mp4"
                                    : kind == cloud::GenerationKind::Tts ? "wav"
                                                                          : "png";
  const std::string_view path = url.substr(0, url.find_first_of("?#"));
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return std::string(fallback);
  const std::string_view candidate = path.substr(dot + 1);
  if (candidate.empty() || candidate.size() > 4) return std::string(fallback);
  for (const char c : candidate) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return std::string(fallback);
  }
  return std::string(candidate);
}

std::string result_cache_key(std::string_view url, cloud::GenerationKind kind) {
  return fmt::format("ai/{}.{}", fnv1a64(url), result_extension(url, kind));
}

std::string thumbnail_cache_key(std::string_view url) { return fmt::format("ai-thumbs/{}.img", fnv1a64(url)); }

// ---- services ---------------------------------------------------------------------------------

AiMediaClock& system_ai_media_clock() {
  static SystemAiMediaClock clock;
  return clock;
}

AiMediaServices default_ai_media_services(std::shared_ptr<UiPoster> poster,
                                          std::shared_ptr<cloud::DownloadCache> cache) {
  return AiMediaServices{.poster = std::move(poster),
                         .cache = std::move(cache),
                         .endpoints = cloud::EndpointSources::system(),
                         .credentials = &cloud::system_credential_store(),
                         .clock = &system_ai_media_clock(),
                         .queue_base_override = std::nullopt,
                         .thumbnail_file_cap = decoder::max_image_file_bytes};
}

// ---- provider ------------------------------------------------------------------------------------

GenerationProvider resolve_generation_provider(const AiMediaServices& services) {
  if (auto loaded = settings::load_settings(services.endpoints.settings_path)) {
    if (auto keys = settings::find_provider_settings(*loaded, queue_service_name)) {
      if (auto key = settings::resolve_provider_api_key(*keys); key && !key->empty())
        return GenerationProvider::QueueKey{std::move(*key)};
    }
  }
  if (auto session = cloud::load_stored_session(*services.credentials)) return GenerationProvider::Account{std::move(*session)};
  return GenerationProvider::Off{};
}

void publish_generation_provider(const AiMediaWorker& worker) {
  const GenerationProvider provider = resolve_generation_provider(worker.services);
  post(worker, [window = worker.window, line = provider_line(provider),
                enabled = provider_enables_generation(provider)]() mutable {
    const auto state = window.upgrade();
    if (!state) return;
    state->provider_note = std::move(line);
    state->generation_enabled = enabled;
  });
}

// ---- generation -----------------------------------------------------------------------------------

namespace {

// Waits between two polls; false once the worker is told to stop. The
// system clock's wait ends early at the stop; a test clock only moves on.
bool pause_unless_stopped(const AiMediaWorker& worker, std::chrono::seconds interval) {
  if (worker.services.clock == &system_ai_media_clock())
    return sleep_unless_stopped(worker.stop, std::chrono::duration_cast<std::chrono::milliseconds>(interval));
  worker.services.clock->sleep_for(interval);
  return !worker.stop.stop_requested();
}

}  // namespace

void run_generation(AiMediaWorker& worker, const AiMediaRequest::Generate& request) {
  const cloud::GenerationKind kind = generation_kind_of(request.kind);
  publish_generation_provider(worker);
  std::unique_ptr<cloud::GenerationBackend> backend =
      backend_for(worker, resolve_generation_provider(worker.services));
  if (!backend) return;

  auto& list = list_of(worker, kind);
  const std::size_t index = list.size();
  list.push_back(AiMediaResult{request.prompt, std::nullopt, kind});
  post_job_started(worker, kind, index, request.prompt);

  AiMediaClock& clock = *worker.services.clock;
  cloud::GenerationRequest generation;
  if (kind == cloud::GenerationKind::Video) generation.duration_seconds = video_duration_seconds;
  generation.prompt = request.prompt;
  generation.idempotency_key = fmt::format("desktop-{}-{}", clock.unix_millis().value_or(0), index);

  auto submitted = backend->submit(kind, generation);
  if (!submitted) return fail_job(worker, kind, index, generation_error_message(submitted.error()));
  const auto deadline = clock.monotonic_now() + job_deadline;

  cloud::Job job = std::move(*submitted);
  while (job.status != cloud::JobStatus::Succeeded) {
    if (job.status == cloud::JobStatus::Failed)
      return fail_job(worker, kind, index, job.error.value_or("Generation failed."));
    if (clock.monotonic_now() >= deadline) return fail_job(worker, kind, index, "Generation timed out — try again.");
    if (!pause_unless_stopped(worker, poll_interval)) return;
    auto polled = backend->poll(job.id);
    if (!polled) return fail_job(worker, kind, index, generation_error_message(polled.error()));
    job = std::move(*polled);
  }

  if (!job.result_url || job.result_url->empty())
    return fail_job(worker, kind, index, "The provider returned no media.");
  const std::string url = *job.result_url;
  // Result links may be signed; the log keeps them without their query.
  log::info(kLogTarget, fmt::format("generation succeeded: {}", cloud::url_context(url)));
  list[index].result_url = url;
  post_row_state(worker, kind, index, "ready");
  post_job_done(worker);
  if (kind == cloud::GenerationKind::Image) make_thumbnail(worker, index, url);
}

// ---- import ----------------------------------------------------------------------------------------

void run_import(AiMediaWorker& worker, const AiMediaRequest::Import& request) {
  const auto& list = request.kind == "tts" ? worker.voice : worker.media;
  if (request.index >= list.size()) return;
  const AiMediaResult& entry = list[request.index];
  if (!entry.result_url) return;

  auto operation = cloud::begin_cache_operation(*worker.services.cache, result_cache_key(*entry.result_url, entry.kind));
  if (!operation) {
    log::warn(kLogTarget, fmt::format("ai cache path failed: {}", operation.error().message()));
    return;
  }
  std::filesystem::path path = operation->path();
  bool downloaded = false;
  if (auto cached = cloud::lookup_cached_file(*worker.services.cache,
                                              result_cache_key(*entry.result_url, entry.kind))) {
    path = std::move(*cached);
  } else {
    if (auto fetched = cloud::download_to_file(*entry.result_url, path, *worker.cancel); !fetched) {
      log::warn(kLogTarget, fmt::format("ai result download failed: {}", fetched.error().message()));
      post_message(worker, "Download failed — the result may have expired; regenerate.");
      cloud::end_cache_operation(std::move(*operation));
      return;
    }
    downloaded = true;
  }
  log::info(kLogTarget, fmt::format("importing AI result \"{}\" from {}", entry.prompt, path.string()));
  if (auto protectedness = cloud::protect_cached_file(*worker.services.cache, path); !protectedness) {
    log::warn(kLogTarget, fmt::format("AI import could not protect its source: {}", protectedness.error().message()));
    post_message(worker, "The downloaded result could not be imported safely.");
    cloud::end_cache_operation(std::move(*operation));
    return;
  }
  worker.preview.import_media(path);
  cloud::end_cache_operation(std::move(*operation));
  if (downloaded) cloud::evict_download_cache(*worker.services.cache);
  post_row_state(worker, entry.kind, request.index, "imported");
}

void handle_ai_media_request(AiMediaWorker& worker, AiMediaRequest request) {
  std::visit(
      [&](auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, AiMediaRequest::Generate>)
          run_generation(worker, r);
        else if constexpr (std::is_same_v<R, AiMediaRequest::Import>)
          run_import(worker, r);
        else
          publish_generation_provider(worker);
      },
      request.value);
}

std::expected<catalogs::CatalogWorkerHandle<AiMediaRequest>, std::string> spawn_ai_media_worker(
    UiHandle<AiMediaState> window, preview_worker::PreviewWorkerHandle preview, AiMediaServices services) {
  return catalogs::spawn_catalog_worker<AiMediaRequest>(
      std::string(thread_name),
      [window = std::move(window), preview = std::move(preview),
       services = std::move(services)](Receiver<AiMediaRequest> requests, std::stop_token stop) mutable {
        AiMediaWorker worker{std::move(services), std::move(window), std::move(preview), {}, {}, stop,
                             shared_stop_flag(stop)};
        publish_generation_provider(worker);
        catalogs::run_catalog_requests(
            requests, stop, [&](AiMediaRequest request) { handle_ai_media_request(worker, std::move(request)); });
      });
}

// ---- handlers ------------------------------------------------------------------------------------------

std::function<void(std::string, std::string)> ai_generate_handler(Sender<AiMediaRequest> sender) {
  return [sender = std::move(sender)](std::string kind, std::string prompt) mutable {
    std::string trimmed(trim_white_space(prompt));
    (void)sender.send(AiMediaRequest::Generate{std::move(kind), std::move(trimmed)});
  };
}

std::function<void(std::string, std::int32_t)> ai_import_handler(Sender<AiMediaRequest> sender) {
  return [sender = std::move(sender)](std::string kind, std::int32_t index) mutable {
    if (index < 0) return;
    (void)sender.send(AiMediaRequest::Import{std::move(kind), static_cast<std::uint32_t>(index)});
  };
}

std::function<void()> ai_refresh_provider_handler(Sender<AiMediaRequest> sender) {
  return [sender = std::move(sender)]() mutable { (void)sender.send(AiMediaRequest::RefreshProvider{}); };
}

void install_ai_media_handlers(AiMediaState& state, const Sender<AiMediaRequest>& sender) {
  state.generate = ai_generate_handler(sender);
  state.import_result = ai_import_handler(sender);
  state.refresh_provider = ai_refresh_provider_handler(sender);
}

}  // namespace morvane::desktop::ai_media
