#pragma once
// Stand-ins for the cache registry's partners: a UI thread that runs posted
// closures in order, the window's three UI caches, and a preview worker loop
// that answers the frame-cache and maintenance requests. Plus a fixture that
// builds a registry over a temporary storage root and drafts folder.

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "cloud/cache.hpp"
#include "core/channel.hpp"
#include "desktop/cache_registry/registry.hpp"
#include "models/project.hpp"
#include "storage/shared_layout.hpp"
#include "tests/support/temp_dir.hpp"

namespace morvane::cache_registry::fakes {

namespace fs = std::filesystem;
namespace pw = desktop::preview_worker;

inline void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Runs posted closures on its own thread until destroyed; `block` holds the
// thread until `release`.
class FakeUiThread final : public morvane::UiPoster {
 public:
  FakeUiThread() {
    auto [tx, rx] = channel<morvane::UiClosure>();
    sender_.emplace(std::move(tx));
    thread_ = std::thread([this, rx = std::move(rx)]() mutable {
      for (;;) {
        RecvResult<morvane::UiClosure> closure = rx.recv();
        if (!closure) return;
        if (*closure) (*closure)();
      }
    });
  }
  ~FakeUiThread() override {
    release();
    sender_.reset();
    thread_.join();
  }

  std::expected<void, morvane::EventLoopError> post(morvane::UiClosure closure) override {
    std::lock_guard lock(mutex_);
    if (stopped_ || !sender_) return std::unexpected(morvane::EventLoopError{"event loop has ended"});
    if (!sender_->send(std::move(closure))) return std::unexpected(morvane::EventLoopError{"event loop has ended"});
    return {};
  }
  bool on_ui_thread() const override { return std::this_thread::get_id() == thread_.get_id(); }
  std::thread::id id() const { return thread_.get_id(); }

  void stop_accepting() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  // The UI thread waits inside a closure until `release`.
  void block() {
    {
      std::lock_guard lock(gate_mutex_);
      blocked_ = true;
    }
    (void)post([this] {
      std::unique_lock lock(gate_mutex_);
      gate_changed_.wait(lock, [&] { return !blocked_; });
    });
  }
  void release() {
    {
      std::lock_guard lock(gate_mutex_);
      blocked_ = false;
    }
    gate_changed_.notify_all();
  }
  // Waits until every closure posted so far has run.
  void drain() {
    std::promise<void> done;
    auto future = done.get_future();
    (void)post([&done] { done.set_value(); });
    future.wait();
  }

 private:
  std::mutex mutex_;
  std::optional<Sender<morvane::UiClosure>> sender_;
  bool stopped_ = false;
  std::mutex gate_mutex_;
  std::condition_variable gate_changed_;
  bool blocked_ = false;
  std::thread thread_;
};

// Three caches of (entries, bytes); a clear answers what was held.
class FakeUiCaches final : public UiCaches {
 public:
  CacheMeasure thumbnails{2, 800};
  CacheMeasure filmstrips{5, 2000};
  CacheMeasure waveforms{7, 2800};
  std::atomic<int> clears{0};
  std::function<void()> on_clear;  // runs on the UI thread inside each clear

  CacheMeasure clear_filmstrip_cache() override { return take(filmstrips); }
  CacheMeasure clear_waveform_cache() override { return take(waveforms); }
  CacheMeasure clear_thumbnail_cache() override { return take(thumbnails); }
  CacheMeasure filmstrip_cache_bytes() override { return filmstrips; }
  CacheMeasure waveform_cache_bytes() override { return waveforms; }
  CacheMeasure thumbnail_cache_usage() override { return thumbnails; }

 private:
  CacheMeasure take(CacheMeasure& cache) {
    ++clears;
    if (on_clear) on_clear();
    return std::exchange(cache, CacheMeasure{});
  }
};

// A preview worker loop that answers the cache requests only.
class FakeWorker {
 public:
  FakeWorker() {
    auto [tx, rx] = channel<pw::PreviewCommand>();
    sender_.emplace(std::move(tx));
    thread_ = std::thread([this, rx = std::move(rx)]() mutable { run(rx); });
  }
  ~FakeWorker() {
    sender_.reset();
    thread_.join();
  }

  pw::PreviewWorkerHandle handle() const { return pw::PreviewWorkerHandle(*sender_); }

  // Set before the requests are sent.
  std::mutex mutex;
  pw::PreviewCacheCounts frames{3, 1200};
  models::Project project = models::Project::make("open", 30, 1);
  std::chrono::milliseconds claim_delay{0};
  // Runs once the maintenance is claimed, before its snapshot goes out (so
  // before the requester can go on with what it holds the worker for).
  std::function<void()> on_maintenance;
  std::vector<bool> verdicts;            // a dropped verdict sender counts as false
  int dropped_unrun = 0;
  int in_maintenance = 0;
  std::condition_variable settled;

  // Once no maintenance waits for its verdict any more.
  std::vector<bool> verdicts_now() {
    std::unique_lock lock(mutex);
    settled.wait_for(lock, std::chrono::seconds(5), [&] { return in_maintenance == 0; });
    return verdicts;
  }
  int dropped_now() {
    std::lock_guard lock(mutex);
    return dropped_unrun;
  }

 private:
  void run(Receiver<pw::PreviewCommand>& rx) {
    for (;;) {
      RecvResult<pw::PreviewCommand> command = rx.recv();
      if (!command) return;
      std::chrono::milliseconds delay;
      {
        std::lock_guard lock(mutex);
        delay = claim_delay;
      }
      if (delay.count() > 0) std::this_thread::sleep_for(delay);
      if (auto* stats = command->get_if<pw::PreviewCommand::PreviewCacheStats>()) {
        if (!claimed(*stats->request.claim)) continue;
        std::lock_guard lock(mutex);
        (void)stats->request.reply.try_send(frames);
      } else if (auto* clear = command->get_if<pw::PreviewCommand::ClearPreviewCache>()) {
        if (!claimed(*clear->request.claim)) continue;
        std::lock_guard lock(mutex);
        (void)clear->request.reply.try_send(std::exchange(frames, pw::PreviewCacheCounts{}));
      } else if (auto* maintenance = command->get_if<pw::PreviewCommand::CacheMaintenance>()) {
        if (!claimed(*maintenance->claim)) continue;
        models::Project copy;
        std::function<void()> hook;
        {
          std::lock_guard lock(mutex);
          ++in_maintenance;
          copy = project.clone();
          hook = on_maintenance;
        }
        if (hook) hook();
        const bool sent = maintenance->snapshot.try_send(std::move(copy)).has_value();
        RecvResult<bool> verdict = sent ? maintenance->verdict.recv() : RecvResult<bool>(std::unexpected(RecvError::Disconnected));
        std::lock_guard lock(mutex);
        if (sent) verdicts.push_back(verdict ? *verdict : false);
        --in_maintenance;
        settled.notify_all();
      }
    }
  }
  bool claimed(pw::ReplyClaim& claim) {
    if (claim.claim()) return true;
    std::lock_guard lock(mutex);
    ++dropped_unrun;
    return false;
  }

  std::optional<Sender<pw::PreviewCommand>> sender_;
  std::thread thread_;
};

// A handle whose worker is gone.
inline pw::PreviewWorkerHandle stopped_worker() {
  auto [tx, rx] = channel<pw::PreviewCommand>();
  return pw::PreviewWorkerHandle(std::move(tx));
}

// A registry over a temporary storage root ("data"), drafts folder
// ("projects") and settings file ("config.toml"), with a fake worker and UI.
struct RegistryFixture {
  testing::TempDir tmp;
  fs::path root = tmp / "data";
  fs::path drafts = tmp / "projects";
  fs::path settings_file = tmp / "config.toml";
  storage::SharedStorageLayout layout{*storage::StorageLayout::create(root)};
  std::shared_ptr<cloud::DownloadCache> downloads = cloud::DownloadCache::make(root / "download-cache", 1 << 30);
  FakeWorker worker;
  FakeUiThread ui;
  std::shared_ptr<FakeUiCaches> ui_caches = std::make_shared<FakeUiCaches>();
  RegistryLimits limits;
  RegistryTestHooks hooks;
  std::atomic<bool> cancel{false};

  RegistryFixture() {
    limits.gate_wait = std::chrono::milliseconds(300);
    limits.ui_wait = std::chrono::milliseconds(500);
    write_file(settings_file, "# user settings\n[appearance]\ntheme = \"Amber\"\n");
  }

  UiCacheAccess ui_access() {
    return UiCacheAccess{std::shared_ptr<morvane::UiPoster>(&ui, [](morvane::UiPoster*) {}),
                         morvane::UiHandle<UiCaches>(std::weak_ptr<UiCaches>(ui_caches), ui.id())};
  }

  CacheRegistry make(std::optional<pw::PreviewWorkerHandle> handle = std::nullopt) {
    auto made = CacheRegistry::create(CacheRegistryParts{handle ? *handle : worker.handle(), layout, ui_access(),
                                                         downloads, drafts, limits, hooks});
    if (!made) throw std::runtime_error(made.error());
    return *made;
  }

  fs::path cache_dir(CacheId id) const { return *layout.disk_cache_path(id); }

  // A draft folder holding a project whose media pool lists `media`.
  fs::path add_draft(const std::string& id, const std::vector<fs::path>& media = {}) {
    models::Project project = models::Project::make("draft " + id, 30, 1);
    for (const fs::path& path : media) add_media(project, path);
    const fs::path file = drafts / id / "project.morvane";
    fs::create_directories(file.parent_path());
    if (!project.save(file)) throw std::runtime_error("draft could not be saved");
    return file;
  }

  static void add_media(models::Project& project, const fs::path& path) {
    models::MediaSource source;
    source.id = *models::MediaId::next();
    source.path = path;
    source.width = 16;
    source.height = 16;
    source.frame_rate = {30, 1};
    source.duration = {30, {30, 1}};
    if (!project.insert_media(source)) throw std::runtime_error("media could not be added");
  }
};

}  // namespace morvane::cache_registry::fakes
