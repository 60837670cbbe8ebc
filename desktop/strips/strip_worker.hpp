#pragma once
// The strip worker: the thread "morvane-strips" that draws the small images
// inside timeline clips, filmstrip frames (one video frame each) and waveform
// tiles (a row of audio level bars).
//
// The worker thread owns everything here: the registered media, the proxy
// substitutions, one scratch project per media it has opened, the audio peaks
// of every file it has read and the stack of requests still to serve. Other
// threads reach it only through its channel: the preview worker registers
// media and proxies, the UI's strip callbacks send requests. Requests are
// served newest first, never while the activity gate is busy, and each is
// answered with one result per key, posted back through a `StripOutlet`.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "core/channel.hpp"
#include "core/named_thread.hpp"
#include "core/ui_poster.hpp"
#include "desktop/strips/activity_gate.hpp"
#include "desktop/strips/media_backend.hpp"
#include "desktop/strips/scratch.hpp"
#include "desktop/strips/strip_message.hpp"
#include "models/ids.hpp"

namespace morvane::desktop::strips {

inline constexpr std::uint32_t filmstrip_box_width = 256;
inline constexpr std::uint32_t filmstrip_box_height = 128;
inline constexpr std::uint32_t waveform_tile_width = 256;
inline constexpr std::uint32_t waveform_tile_height = 112;
inline constexpr double peak_buckets_per_second = 100.0;
inline constexpr std::uint64_t max_peak_buckets = 2'000'000;

// The registration senders: a send to a worker that has ended is dropped.
void strip_worker_register_media(Sender<StripWorkerMessage>& sender, models::MediaId media,
                                 std::filesystem::path path);
void strip_worker_use_proxy(Sender<StripWorkerMessage>& sender, models::MediaId media, std::filesystem::path proxy);
void strip_worker_clear(Sender<StripWorkerMessage>& sender);

// The span of one waveform tile at a zoom level: one second shifted left by
// a positive level, right by a negative one (level -7: 7,812 us). Levels too
// large to represent give the largest span, too small give 0.
std::int64_t waveform_span_us(std::int32_t level) noexcept;

// The frame of a clip `frame_count` long at num/den shown at `time_us`,
// clamped to the clip.
std::uint64_t filmstrip_frame_index(std::int64_t time_us, models::Rational rate, std::uint64_t frame_count) noexcept;

// One tile of level bars: width / 4 bars, 3 px wide with 1 px gaps, white at
// alpha 216, centred vertically, on transparent black. Each bar shows the
// largest peak over its time slice; a bar whose slice starts past the peaks
// stays empty. Returns width x height x 4 bytes.
std::vector<std::uint8_t> render_waveform_tile(const std::vector<float>& peaks, double per_second, double start_s,
                                               double span_s, std::uint32_t width, std::uint32_t height);

// One answered key. No pixels when no image could be made.
struct StripResult {
  std::int64_t time_us = 0;
  std::optional<std::vector<std::uint8_t>> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const StripResult&, const StripResult&) = default;
};

// Where the worker's answers go: in the program, closures posted to the UI
// thread (`make_ui_strip_outlet`, strip_caches.hpp).
class StripOutlet {
 public:
  virtual ~StripOutlet() = default;
  virtual std::expected<void, EventLoopError> post_filmstrip_frames(std::vector<StripResult> results,
                                                                    models::MediaId media) = 0;
  virtual std::expected<void, EventLoopError> post_waveform_tiles(std::vector<StripResult> results,
                                                                  models::MediaId media, std::int32_t level) = 0;
};

struct AudioPeaks {
  std::vector<float> peaks;
  double per_second = 0;
};

// The worker's state and its message handling, without the thread.
class StripWorker {
 public:
  StripWorker(std::unique_ptr<MediaBackend> backend, std::unique_ptr<StripOutlet> outlet);

  // Applies a registration at once; puts a request on the pending stack.
  void triage(StripWorkerMessage message);
  bool has_pending() const noexcept { return !pending_.empty(); }
  std::size_t pending_count() const noexcept { return pending_.size(); }
  // Serves the newest pending request.
  void serve_next();

 private:
  using Request = std::variant<FilmstripRequest, WaveformRequest>;

  void register_media(StripWorkerMessage::RegisterMedia message);
  void use_proxy(StripWorkerMessage::UseProxy message);
  void clear_proxies();
  void serve_filmstrip(FilmstripRequest request);
  void serve_waveform(WaveformRequest request);
  StripResult filmstrip_frame(models::MediaId media, std::int64_t time_us);
  bool open_scratch(models::MediaId media);
  const AudioPeaks* peaks_for(models::MediaId media);

  std::unique_ptr<MediaBackend> backend_;
  std::unique_ptr<StripOutlet> outlet_;
  std::unordered_map<models::MediaId, std::filesystem::path> registered_;
  std::unordered_map<models::MediaId, std::filesystem::path> proxies_;
  std::unordered_map<models::MediaId, ScratchSource> scratch_;
  std::unordered_set<models::MediaId> failed_video_;
  std::unordered_map<models::MediaId, AudioPeaks> peaks_;
  std::unordered_set<models::MediaId> failed_audio_;
  std::vector<Request> pending_;  // newest at the back
};

// The thread body: returns once every sender is gone, or once `stop` is
// requested (pending requests are then dropped).
void strip_worker_loop(Receiver<StripWorkerMessage> receiver, StripWorker& worker, const ActivityGate& gate,
                       std::stop_token stop = {});

// Starts "morvane-strips" with its own backend and outlet; its owner stops
// and joins it.
std::expected<NamedThread, std::string> start_strip_worker(Receiver<StripWorkerMessage> receiver,
                                                           std::unique_ptr<MediaBackend> backend,
                                                           std::unique_ptr<StripOutlet> outlet,
                                                           std::shared_ptr<const ActivityGate> gate);

}  // namespace morvane::desktop::strips
