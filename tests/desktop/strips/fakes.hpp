#pragma once
// Test doubles for the strip and thumbnail workers: a media backend that
// answers from tables, outlets that record what the workers post, and a UI
// poster whose closures the test runs on its own thread.

#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/ui_poster.hpp"
#include "desktop/strips/media_backend.hpp"
#include "desktop/strips/strip_worker.hpp"

namespace morvane::desktop::testing {

// What the fake was asked; shared with the test after the backend moved into a worker.
struct BackendLog {
  std::mutex mutex;
  std::vector<std::string> probed;      // paths
  std::vector<std::string> peak_reads;  // paths
  std::vector<std::pair<std::string, std::int64_t>> renders;  // (media path, frame)
  int renderer_creations = 0;
  int renderer_drops = 0;
};

class FakeBackend final : public strips::MediaBackend {
 public:
  explicit FakeBackend(std::shared_ptr<BackendLog> log = std::make_shared<BackendLog>()) : log_(std::move(log)) {}

  std::map<std::string, std::expected<decoder::MediaProbe, std::string>> probes;
  std::map<std::string, std::expected<strips::PeaksAtRate, std::string>> peaks_at_rate;
  std::map<std::string, std::expected<std::vector<float>, std::string>> peaks;
  std::optional<std::string> renderer_error;
  std::optional<std::string> render_error;
  std::uint32_t frame_width = 160;
  std::uint32_t frame_height = 90;

  std::expected<decoder::MediaProbe, std::string> probe_media(const std::filesystem::path& path) override {
    std::lock_guard lock(log_->mutex);
    log_->probed.push_back(path.string());
    auto it = probes.find(path.string());
    if (it == probes.end()) return std::unexpected("failed to open source: no such file");
    return it->second;
  }

  std::expected<strips::PeaksAtRate, std::string> waveform_peaks_per_second(const std::filesystem::path& path, double,
                                                                            std::uint64_t) override {
    std::lock_guard lock(log_->mutex);
    log_->peak_reads.push_back(path.string());
    auto it = peaks_at_rate.find(path.string());
    if (it == peaks_at_rate.end()) return std::unexpected("failed to open source: no such file");
    return it->second;
  }

  std::expected<std::vector<float>, std::string> waveform_peaks(const std::filesystem::path& path,
                                                                std::uint64_t) override {
    std::lock_guard lock(log_->mutex);
    log_->peak_reads.push_back(path.string());
    auto it = peaks.find(path.string());
    if (it == peaks.end()) return std::unexpected("failed to open source: no such file");
    return it->second;
  }

  std::expected<void, std::string> ensure_renderer() override {
    std::lock_guard lock(log_->mutex);
    if (has_renderer_) return {};
    if (renderer_error) return std::unexpected(*renderer_error);
    ++log_->renderer_creations;
    has_renderer_ = true;
    return {};
  }
  bool has_renderer() const override { return has_renderer_; }
  void drop_renderer() override {
    std::lock_guard lock(log_->mutex);
    if (has_renderer_) ++log_->renderer_drops;
    has_renderer_ = false;
  }

  std::expected<RgbaImage, std::string> render_frame_at_size(const models::Project& project, models::RationalTime at,
                                                             std::uint32_t, std::uint32_t) override {
    std::lock_guard lock(log_->mutex);
    const std::string path = project.media_pool.empty() ? "" : project.media_pool.begin()->second.path.string();
    log_->renders.emplace_back(path, at.value);
    if (render_error) return std::unexpected(*render_error);
    RgbaImage image{frame_width, frame_height,
                    std::vector<std::uint8_t>(static_cast<std::size_t>(frame_width) * frame_height * 4, 0)};
    image.pixels[0] = static_cast<std::uint8_t>(at.value);
    return image;
  }

  const std::shared_ptr<BackendLog>& log() const { return log_; }

 private:
  std::shared_ptr<BackendLog> log_;
  bool has_renderer_ = false;
};

inline decoder::MediaProbe video_probe(models::Rational rate, std::int64_t frames, std::uint32_t w = 1920,
                                       std::uint32_t h = 1080) {
  decoder::MediaProbe probe;
  probe.frame_rate = rate;
  probe.duration = frames;
  probe.width = w;
  probe.height = h;
  return probe;
}

inline decoder::MediaProbe still_probe() {
  decoder::MediaProbe probe;
  probe.width = 640;
  probe.height = 480;
  probe.is_image = true;
  return probe;
}

struct Delivery {
  bool waveform = false;
  models::MediaId media;
  std::int32_t level = 0;
  std::vector<strips::StripResult> results;
};

struct DeliveryLog {
  std::mutex mutex;
  std::vector<Delivery> deliveries;
  bool refuse = false;
};

class RecordingOutlet final : public strips::StripOutlet {
 public:
  explicit RecordingOutlet(std::shared_ptr<DeliveryLog> log) : log_(std::move(log)) {}

  std::expected<void, EventLoopError> post_filmstrip_frames(std::vector<strips::StripResult> results,
                                                            models::MediaId media) override {
    return record({false, media, 0, std::move(results)});
  }
  std::expected<void, EventLoopError> post_waveform_tiles(std::vector<strips::StripResult> results,
                                                          models::MediaId media, std::int32_t level) override {
    return record({true, media, level, std::move(results)});
  }

 private:
  std::expected<void, EventLoopError> record(Delivery delivery) {
    std::lock_guard lock(log_->mutex);
    if (log_->refuse) return std::unexpected(EventLoopError{"event loop closed"});
    log_->deliveries.push_back(std::move(delivery));
    return {};
  }
  std::shared_ptr<DeliveryLog> log_;
};

// Closures queue up until the test runs them on its own thread.
class ManualPoster final : public UiPoster {
 public:
  std::expected<void, EventLoopError> post(UiClosure closure) override {
    std::lock_guard lock(mutex_);
    if (closed_) return std::unexpected(EventLoopError{"event loop closed"});
    queue_.push_back(std::move(closure));
    return {};
  }
  bool on_ui_thread() const override { return std::this_thread::get_id() == ui_thread_; }

  // Runs every queued closure; returns how many ran.
  int run_pending() {
    int ran = 0;
    for (;;) {
      UiClosure next;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return ran;
        next = std::move(queue_.front());
        queue_.pop_front();
      }
      next();
      ++ran;
    }
  }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }

 private:
  std::mutex mutex_;
  std::deque<UiClosure> queue_;
  bool closed_ = false;
  std::thread::id ui_thread_ = std::this_thread::get_id();
};

// A media id no other test uses, so log lines can be told apart.
inline models::MediaId fresh_media() { return *models::MediaId::next(); }

}  // namespace morvane::desktop::testing
