#pragma once
// The frame every content catalogue shares: a named worker thread fed by an
// unbounded request channel, its cache directories resolved under the storage
// layout's read side, its answers posted to the UI thread as closures, the
// status words its panel follows and the wording of a failed fetch.
//
// A worker thread owns its context for its whole life and handles one request
// at a time, to the end, in arrival order; two queued requests make two loads.
// It never touches a UI record itself: every change reaches the UI thread as a
// posted closure that upgrades its `UiHandle` first and does nothing when the
// record is gone. The thread ends once every sender of its channel is gone,
// or when its owner stops it: the requests still queued are then dropped and
// a download in progress is cancelled (its partial file removed); a
// catalogue fetch ends within its request deadline.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <stop_token>
#include <utility>
#include <vector>


#include "cloud/client.hpp"
#include "cloud/error.hpp"
#include "core/channel.hpp"
#include "core/named_thread.hpp"
#include "core/thread_set.hpp"
#include "core/ui_poster.hpp"
#include "storage/layout.hpp"
#include "storage/shared_layout.hpp"

namespace morvane::desktop::catalogs {

// A request without payload: load the catalogue once.
struct CatalogLoadRequest {};

// What a catalogue worker's spawn returns; the wiring keeps it for the whole
// run. Dropping it stops the thread and joins it.
template <class Request>
struct CatalogWorkerHandle {
  Sender<Request> sender;
  NamedThread thread;
};

enum class CatalogLoadState : std::uint8_t { Idle, Loading, Error, Empty, Results };

// "idle", "loading", "error", "empty", "results".
std::string_view catalog_load_state_text(CatalogLoadState state);

// "empty" for no rows, else "results".
inline std::string_view finished_load_state(bool has_rows) {
  return catalog_load_state_text(has_rows ? CatalogLoadState::Results : CatalogLoadState::Empty);
}

// The user's text for a failed fetch, the catalogue's noun ("LUT catalog")
// between the two pieces.
std::string catalog_error_message(const cloud::CloudError& error, std::string_view noun,
                                  std::string_view interrupted = "The catalog fetch was interrupted.");

// An empty `expected` always matches; otherwise the file's SHA-256 in hex must
// equal it ignoring ASCII case. An unreadable file does not match.
bool checksum_matches(const std::filesystem::path& file, std::string_view expected);

// The extension of a download address's path (query and fragment dropped),
// lower-cased, when it is 1 to 4 ASCII letters or digits; none otherwise.
std::optional<std::string> plain_url_extension(std::string_view url);

// `id` + `extension` when that is one plain file name that stays inside its
// directory (no "/", "\\", ":" or NUL; not "." or ".."), else nothing.
std::optional<std::string> catalog_file_name(std::string_view id, std::string_view extension);

// Whether a regular file (not a link or anything else) is at `path`; anything
// else at a cached asset's path is fetched anew.
bool is_cached_file(const std::filesystem::path& path);

// ---- services every worker is handed ------------------------------------------

// The base URL of the service; read once when a worker thread starts.
class ApiBaseUrlSource {
 public:
  virtual ~ApiBaseUrlSource() = default;
  virtual std::string api_base_url() const = 0;
};

// A base URL fixed at construction.
class FixedApiBaseUrl final : public ApiBaseUrlSource {
 public:
  explicit FixedApiBaseUrl(std::string url) : url_(std::move(url)) {}
  std::string api_base_url() const override { return url_; }

 private:
  std::string url_;
};

// The cache directories of one load, with the layout's read side held until
// the view is destroyed, so a relocation of the caches waits for the load.
class CacheDirectoryView {
 public:
  virtual ~CacheDirectoryView() = default;
  virtual std::optional<std::filesystem::path> disk_cache_path(storage::CacheId id) const = 0;
};

class CacheDirectorySource {
 public:
  virtual ~CacheDirectorySource() = default;
  virtual std::unique_ptr<CacheDirectoryView> read() const = 0;
};

// The program's shared storage layout as a directory source.
std::shared_ptr<const CacheDirectorySource> shared_layout_directories(storage::SharedStorageLayout layout);

inline constexpr storage::CacheId catalog_cache_id = 8;
inline constexpr storage::CacheId luts_cache_id = 9;
inline constexpr storage::CacheId lottie_cache_id = 10;

struct CatalogServices {
  std::shared_ptr<UiPoster> poster;
  std::shared_ptr<const CacheDirectorySource> storage;
  std::shared_ptr<const ApiBaseUrlSource> api;
  // Raised when the worker is told to stop; its downloads poll it. None:
  // never raised. The worker's body sets it from its thread's stop token.
  std::shared_ptr<const std::atomic<bool>> cancel{};
  // Where one-shot threads a worker starts for the UI (a template's apply)
  // are kept until the wiring joins them.
  std::shared_ptr<ThreadSet> one_shots = std::make_shared<ThreadSet>();
};

// The services' cancel flag, or one that is never raised.
const std::atomic<bool>& cancel_flag(const CatalogServices& services);

// The options of a worker's service calls: the default time-outs and the
// services' cancel flag.
cloud::ClientOptions client_options(const CatalogServices& services);

// ---- registries ------------------------------------------------------------------

// A map from catalogue id to what the id resolves to, behind one mutex; copies
// share the map. The worker replaces it whole; the UI thread looks ids up.
template <class V>
class CatalogRegistry {
 public:
  CatalogRegistry() : state_(std::make_shared<State>()) {}

  void replace(std::map<std::string, V> entries) const {
    std::lock_guard lock(state_->mutex);
    state_->entries.swap(entries);
  }
  std::optional<V> find(std::string_view id) const {
    std::lock_guard lock(state_->mutex);
    const auto it = state_->entries.find(std::string(id));
    if (it == state_->entries.end()) return std::nullopt;
    return it->second;
  }
  std::map<std::string, V> snapshot() const {
    std::lock_guard lock(state_->mutex);
    return state_->entries;
  }

 private:
  struct State {
    std::mutex mutex;
    std::map<std::string, V> entries;
  };
  std::shared_ptr<State> state_;
};

// ---- threads and posting ------------------------------------------------------

// Starts the worker thread `name` running `body` on the receiving side with
// the thread's stop token. Fails with "failed to spawn thread {name}:
// {system text}".
template <class Request>
std::expected<CatalogWorkerHandle<Request>, std::string> spawn_catalog_worker(
    std::string name, std::move_only_function<void(Receiver<Request>, std::stop_token)> body) {
  auto [sender, receiver] = channel<Request>();
  const std::string shown = name;
  auto thread = NamedThread::start(std::move(name), [body = std::move(body), receiver = std::move(receiver)](
                                                        std::stop_token stop) mutable {
    body(std::move(receiver), std::move(stop));
  });
  if (!thread) return std::unexpected("failed to spawn thread " + shown + ": " + thread.error());
  return CatalogWorkerHandle<Request>{std::move(sender), std::move(*thread)};
}

// The worker body's loop: one request handled to the end before the next is
// taken; returns once every sender is gone or `stop` is requested.
template <class Request, class Handle>
void run_catalog_requests(Receiver<Request>& requests, const std::stop_token& stop, Handle&& handle) {
  while (auto request = requests.recv(stop)) {
    if (stop.stop_requested()) return;
    handle(std::move(*request));
  }
}

// A handler for a UI callback: sends one load request, ignoring a worker
// that has ended.
std::function<void()> catalog_load_handler(Sender<CatalogLoadRequest> sender);

// Posts `closure` to the UI thread. A refusal logs the warning
// "{word} UI update failed: {error}" under `target` and drops the closure.
void post_catalog_update(UiPoster& poster, std::string_view word, std::string_view target, UiClosure closure);

// ---- font family list ------------------------------------------------------------

using FontFamilyApply = std::move_only_function<void(std::vector<std::string>)>;

// Starts the one-shot thread "morvane-fonts" in `threads` that lists the
// installed font families (with `list`, or the text library's own listing)
// and posts the list to `apply` on the UI thread; a refused post drops it
// silently. Fails with "failed to spawn thread".
std::expected<void, std::string> start_font_family_thread(
    ThreadSet& threads, std::shared_ptr<UiPoster> poster, FontFamilyApply apply,
    std::function<std::vector<std::string>()> list = {});

}  // namespace morvane::desktop::catalogs
