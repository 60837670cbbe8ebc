#include "desktop/strips/strip_worker.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/log.hpp"
#include "core/overloaded.hpp"

namespace morvane::desktop::strips {

namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::strips";

std::int64_t saturating_i64(double value) noexcept {
  if (std::isnan(value)) return 0;
  if (value >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

void send_quietly(Sender<StripWorkerMessage>& sender, StripWorkerMessage message) {
  (void)sender.send(std::move(message));
}

}  // namespace

void strip_worker_register_media(Sender<StripWorkerMessage>& sender, models::MediaId media,
                                 std::filesystem::path path) {
  send_quietly(sender, {StripWorkerMessage::RegisterMedia{media, std::move(path)}});
}

void strip_worker_use_proxy(Sender<StripWorkerMessage>& sender, models::MediaId media, std::filesystem::path proxy) {
  send_quietly(sender, {StripWorkerMessage::UseProxy{media, std::move(proxy)}});
}

void strip_worker_clear(Sender<StripWorkerMessage>& sender) { send_quietly(sender, {StripWorkerMessage::ClearProxies{}}); }

std::int64_t waveform_span_us(std::int32_t level) noexcept {
  constexpr std::int64_t second = 1'000'000;
  if (level >= 0) {
    // 1,000,000 << 43 is still below 2^63; one more would overflow.
    if (level > 43) return std::numeric_limits<std::int64_t>::max();
    return second << level;
  }
  if (level < -63) return 0;
  return second >> -level;
}

std::uint64_t filmstrip_frame_index(std::int64_t time_us, models::Rational rate, std::uint64_t frame_count) noexcept {
  const double frames =
      std::floor(static_cast<double>(rate.num) * (static_cast<double>(time_us) / 1'000'000.0) /
                 static_cast<double>(rate.den));
  const std::int64_t index = saturating_i64(frames);
  const std::uint64_t last = frame_count == 0 ? 0 : frame_count - 1;
  if (index <= 0) return 0;
  return std::min(static_cast<std::uint64_t>(index), last);
}

std::vector<std::uint8_t> render_waveform_tile(const std::vector<float>& peaks, double per_second, double start_s,
                                               double span_s, std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4, 0);
  if (peaks.empty() || !(per_second > 0) || !(span_s > 0)) return pixels;

  const std::uint32_t bars = width / 4;
  if (bars == 0) return pixels;
  const double slice = span_s / bars;
  const std::int64_t reach_limit = std::max<std::int64_t>(static_cast<std::int64_t>(height / 2) - 2, 1);
  const std::int64_t mid = height / 2;

  for (std::uint32_t i = 0; i < bars; ++i) {
    const double slice_start = start_s + i * slice;
    const double slice_end = slice_start + slice;
    const std::int64_t first = std::max<std::int64_t>(saturating_i64(std::floor(per_second * slice_start)), 0);
    if (static_cast<std::uint64_t>(first) >= peaks.size()) break;
    std::int64_t end = saturating_i64(std::ceil(per_second * slice_end));
    end = std::min<std::int64_t>(end, static_cast<std::int64_t>(peaks.size()));
    end = std::max(end, first + 1);

    float peak = 0.0F;
    for (std::int64_t b = first; b < end; ++b) {
      const float v = peaks[static_cast<std::size_t>(b)];
      if (!std::isnan(v) && v > peak) peak = v;
    }
    peak = std::clamp(peak, 0.0F, 1.0F);

    std::int64_t reach = static_cast<std::int64_t>(static_cast<double>(peak) * static_cast<double>(reach_limit));
    reach = reach == 0 ? 1 : std::min(reach, reach_limit);

    const std::int64_t top = std::max<std::int64_t>(mid - reach, 0);
    const std::int64_t bottom = std::min<std::int64_t>(mid + reach, height);
    const std::uint32_t left = 4 * i;
    const std::uint32_t right = std::min(4 * i + 3, width);
    for (std::int64_t row = top; row < bottom; ++row) {
      for (std::uint32_t col = left; col < right; ++col) {
        std::uint8_t* px = &pixels[(static_cast<std::size_t>(row) * width + col) * 4];
        px[0] = 255;
        px[1] = 255;
        px[2] = 255;
        px[3] = 216;
      }
    }
  }
  return pixels;
}

StripWorker::StripWorker(std::unique_ptr<MediaBackend> backend, std::unique_ptr<StripOutlet> outlet)
    : backend_(std::move(backend)), outlet_(std::move(outlet)) {}

void StripWorker::triage(StripWorkerMessage message) {
  std::visit(Overloaded{
                 [&](StripWorkerMessage::RegisterMedia& m) { register_media(std::move(m)); },
                 [&](StripWorkerMessage::UseProxy& m) { use_proxy(std::move(m)); },
                 [&](StripWorkerMessage::ClearProxies&) { clear_proxies(); },
                 [&](FilmstripRequest& r) { pending_.emplace_back(std::move(r)); },
                 [&](WaveformRequest& r) { pending_.emplace_back(std::move(r)); },
             },
             message.value);
}

void StripWorker::register_media(StripWorkerMessage::RegisterMedia message) {
  log::info(kLogTarget, "strip worker registered media", log::kv("media_id", message.media),
            log::kv("path", message.path.string()));
  auto it = registered_.find(message.media);
  const bool same = it != registered_.end() && it->second == message.path;
  if (!same) {
    proxies_.erase(message.media);
    scratch_.erase(message.media);
    peaks_.erase(message.media);
    failed_video_.erase(message.media);
    failed_audio_.erase(message.media);
  }
  registered_.insert_or_assign(message.media, std::move(message.path));
}

void StripWorker::use_proxy(StripWorkerMessage::UseProxy message) {
  log::info(kLogTarget, "strip worker switched to proxy", log::kv("media_id", message.media),
            log::kv("proxy", message.proxy.string()));
  auto it = proxies_.find(message.media);
  if (it != proxies_.end() && it->second == message.proxy) return;
  scratch_.erase(message.media);
  failed_video_.erase(message.media);
  proxies_.insert_or_assign(message.media, std::move(message.proxy));
}

void StripWorker::clear_proxies() {
  const std::size_t count = proxies_.size();
  proxies_.clear();
  backend_->drop_renderer();
  scratch_.clear();
  failed_video_.clear();
  log::info(kLogTarget, "strip worker cleared proxy substitutions and scratch decode state",
            log::kv("proxy_count", count));
}

void StripWorker::serve_next() {
  if (pending_.empty()) return;
  Request request = std::move(pending_.back());
  pending_.pop_back();
  std::visit(Overloaded{
                 [&](FilmstripRequest& r) { serve_filmstrip(std::move(r)); },
                 [&](WaveformRequest& r) { serve_waveform(std::move(r)); },
             },
             request);
}

bool StripWorker::open_scratch(models::MediaId media) {
  const std::filesystem::path* path = nullptr;
  if (auto it = proxies_.find(media); it != proxies_.end()) {
    path = &it->second;
  } else if (auto reg = registered_.find(media); reg != registered_.end()) {
    path = &reg->second;
  }
  if (path == nullptr) {
    log::error(kLogTarget, "filmstrip request for unregistered media", log::kv("media_id", media));
    failed_video_.insert(media);
    return false;
  }
  auto source = open_scratch_source(*backend_, *path, "strip");
  if (!source) {
    log::error(kLogTarget, "filmstrip source open failed: " + source.error(), log::kv("media_id", media));
    failed_video_.insert(media);
    return false;
  }
  scratch_.insert_or_assign(media, std::move(*source));
  return true;
}

StripResult StripWorker::filmstrip_frame(models::MediaId media, std::int64_t time_us) {
  StripResult result{time_us, std::nullopt, 0, 0};
  if (failed_video_.contains(media)) return result;
  if (!scratch_.contains(media) && !open_scratch(media)) return result;
  if (!backend_->has_renderer()) {
    if (auto made = backend_->ensure_renderer(); !made) {
      log::error(kLogTarget, "strip renderer init failed: " + made.error());
      failed_video_.insert(media);
      return result;
    }
  }
  const ScratchSource& source = scratch_.at(media);
  const std::uint64_t index = filmstrip_frame_index(time_us, source.frame_rate, source.frame_count);
  const models::RationalTime at{static_cast<std::int64_t>(index), source.frame_rate};
  auto frame = backend_->render_frame_at_size(source.project, at, filmstrip_box_width, filmstrip_box_height);
  if (!frame) {
    log::error(kLogTarget, "filmstrip render failed: " + frame.error(), log::kv("media_id", media),
               log::kv("frame", index));
    return result;
  }
  result.width = frame->width;
  result.height = frame->height;
  result.pixels = std::move(frame->pixels);
  return result;
}

void StripWorker::serve_filmstrip(FilmstripRequest request) {
  std::sort(request.times_us.begin(), request.times_us.end());
  std::vector<StripResult> results;
  results.reserve(request.times_us.size());
  for (const std::int64_t t : request.times_us) results.push_back(filmstrip_frame(request.media_id, t));
  if (auto posted = outlet_->post_filmstrip_frames(std::move(results), request.media_id); !posted) {
    log::error(kLogTarget, "failed to deliver filmstrip frames to UI: " + posted.error().message(),
               log::kv("media_id", request.media_id));
  }
}

const AudioPeaks* StripWorker::peaks_for(models::MediaId media) {
  if (auto it = peaks_.find(media); it != peaks_.end()) return &it->second;
  if (failed_audio_.contains(media)) return nullptr;
  auto reg = registered_.find(media);
  if (reg == registered_.end()) {
    log::error(kLogTarget, "waveform request for unregistered media", log::kv("media_id", media));
    failed_audio_.insert(media);
    return nullptr;
  }
  auto decoded = backend_->waveform_peaks_per_second(reg->second, peak_buckets_per_second, max_peak_buckets);
  if (!decoded) {
    log::error(kLogTarget, "audio peak decode failed: " + decoded.error(), log::kv("media_id", media),
               log::kv("path", reg->second.string()));
    failed_audio_.insert(media);
    return nullptr;
  }
  AudioPeaks peaks{std::move(decoded->first), decoded->second};
  log::info(kLogTarget, "computed audio peak file", log::kv("media_id", media), log::kv("peaks", peaks.peaks.size()),
            log::kv("per_second", peaks.per_second));
  return &peaks_.insert_or_assign(media, std::move(peaks)).first->second;
}

void StripWorker::serve_waveform(WaveformRequest request) {
  const AudioPeaks* peaks = peaks_for(request.media_id);
  const double span_s = static_cast<double>(waveform_span_us(request.level)) / 1'000'000.0;
  std::vector<StripResult> results;
  results.reserve(request.tile_starts_us.size());
  for (const std::int64_t start : request.tile_starts_us) {
    StripResult result{start, std::nullopt, waveform_tile_width, waveform_tile_height};
    if (peaks != nullptr) {
      result.pixels = render_waveform_tile(peaks->peaks, peaks->per_second, static_cast<double>(start) / 1'000'000.0,
                                           span_s, waveform_tile_width, waveform_tile_height);
    }
    results.push_back(std::move(result));
  }
  if (auto posted = outlet_->post_waveform_tiles(std::move(results), request.media_id, request.level); !posted) {
    log::error(kLogTarget, "failed to deliver waveform tiles to UI: " + posted.error().message(),
               log::kv("media_id", request.media_id));
  }
}

void strip_worker_loop(Receiver<StripWorkerMessage> receiver, StripWorker& worker, const ActivityGate& gate,
                       std::stop_token stop) {
  for (;;) {
    auto first = receiver.recv(stop);
    if (!first) return;
    worker.triage(std::move(*first));
    for (;;) {
      // Pending requests only redraw the timeline: a stop drops them.
      if (stop.stop_requested()) return;
      for (auto queued = receiver.try_recv(); queued; queued = receiver.try_recv()) worker.triage(std::move(*queued));
      if (gate.busy()) {
        auto message = receiver.recv_for(ActivityGate::poll_interval, stop);
        if (message) {
          worker.triage(std::move(*message));
        } else if (message.error() != RecvError::Empty) {
          return;
        }
      } else {
        if (!worker.has_pending()) break;
        worker.serve_next();
      }
      if (!worker.has_pending()) break;
    }
  }
}

std::expected<NamedThread, std::string> start_strip_worker(Receiver<StripWorkerMessage> receiver,
                                                           std::unique_ptr<MediaBackend> backend,
                                                           std::unique_ptr<StripOutlet> outlet,
                                                           std::shared_ptr<const ActivityGate> gate) {
  return NamedThread::start("morvane-strips", [receiver = std::move(receiver), backend = std::move(backend),
                                               outlet = std::move(outlet),
                                               gate = std::move(gate)](std::stop_token stop) mutable {
    StripWorker worker(std::move(backend), std::move(outlet));
    strip_worker_loop(std::move(receiver), worker, *gate, std::move(stop));
  });
}

}  // namespace morvane::desktop::strips
