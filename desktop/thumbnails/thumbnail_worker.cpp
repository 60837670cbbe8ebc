#include "desktop/thumbnails/thumbnail_worker.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <utility>

#include "core/log.hpp"
#include "desktop/strips/scratch.hpp"

namespace morvane::desktop::thumbnails {

namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::thumbnails";

constexpr std::uint8_t kBackground[4] = {42, 70, 200, 255};
constexpr std::uint8_t kBar[4] = {169, 192, 255, 255};

void fill_rect(RgbaImage& image, std::uint32_t left, std::uint32_t right, std::uint32_t top, std::uint32_t bottom,
               const std::uint8_t (&colour)[4]) {
  for (std::uint32_t row = top; row < bottom; ++row) {
    for (std::uint32_t col = left; col < right; ++col) {
      std::copy(colour, colour + 4, &image.pixels[(static_cast<std::size_t>(row) * image.width + col) * 4]);
    }
  }
}

class UiThumbnailOutlet final : public ThumbnailOutlet {
 public:
  UiThumbnailOutlet(std::shared_ptr<UiPoster> poster, UiHandle<EditorState> editor)
      : poster_(std::move(poster)), editor_(std::move(editor)) {}

  std::expected<void, EventLoopError> post_thumbnail(RgbaImage image, models::MediaId media) override {
    return poster_->post([image = std::move(image), media, editor = editor_]() mutable {
      deliver_thumbnail(std::move(image), media, editor);
    });
  }

 private:
  std::shared_ptr<UiPoster> poster_;
  UiHandle<EditorState> editor_;
};

// The rows with the item's id text, given the new image; null when none matched.
std::optional<timeline::RowModel<timeline::MediaItemRow>> patch_rows(
    const timeline::RowModel<timeline::MediaItemRow>& rows, const std::string& id, const timeline::UiImage& image) {
  bool matched = false;
  std::vector<timeline::MediaItemRow> out = rows.rows();
  for (auto& row : out) {
    if (row.id != id) continue;
    row.thumbnail = image;
    matched = true;
  }
  if (!matched) return std::nullopt;
  return timeline::RowModel<timeline::MediaItemRow>(std::move(out));
}

}  // namespace

std::string_view thumbnail_kind_name(ThumbnailKind kind) noexcept {
  switch (kind) {
    case ThumbnailKind::Video: return "Video";
    case ThumbnailKind::AudioOnly: return "Audio";
    case ThumbnailKind::Image: return "Image";
  }
  return "Video";
}

ThumbnailKind thumbnail_kind_for(const models::MediaSource& media) noexcept {
  if (media.is_image) return ThumbnailKind::Image;
  if (media.width != 0) return ThumbnailKind::Video;
  if (media.has_audio) return ThumbnailKind::AudioOnly;
  return ThumbnailKind::Video;
}

std::uint64_t thumbnail_frame_index(models::Rational rate, std::uint64_t length) noexcept {
  if (rate.num < 1 || rate.den < 1 || length == 0) return 0;
  const std::uint64_t at_three_seconds =
      3 * static_cast<std::uint64_t>(rate.num) / static_cast<std::uint64_t>(rate.den);
  return std::min({at_three_seconds, length / 10, length - 1});
}

RgbaImage draw_audio_thumbnail(const std::vector<float>& peaks) {
  constexpr std::uint32_t size = audio_thumbnail_size;
  RgbaImage image{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 4)};
  fill_rect(image, 0, size, 0, size, kBackground);
  const std::size_t n = peaks.size();
  if (n == 0) return image;

  const std::size_t slot = std::max<std::size_t>(n > size ? 0 : size / n, 1);
  const std::size_t bar = std::max<std::size_t>(slot * 3 / 5, 1);
  const std::size_t offset = (slot - bar) / 2;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t left = slot * k + offset;
    const std::size_t right = left + bar;
    if (right > size) break;
    const float peak = std::isnan(peaks[k]) ? 0.0F : std::clamp(peaks[k], 0.0F, 1.0F);
    const auto reach = std::clamp<std::uint32_t>(static_cast<std::uint32_t>(peak * 80.0F), 4, 80);
    fill_rect(image, static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(right), 100 - reach, 100 + reach,
              kBar);
  }
  return image;
}

ThumbnailWorker::ThumbnailWorker(std::unique_ptr<strips::MediaBackend> backend,
                                 std::unique_ptr<ThumbnailOutlet> outlet)
    : backend_(std::move(backend)), outlet_(std::move(outlet)) {}

std::expected<RgbaImage, std::string> ThumbnailWorker::frame_thumbnail(const ThumbnailJob& job) {
  if (auto made = backend_->ensure_renderer(); !made) return std::unexpected(std::move(made.error()));
  auto source = strips::open_scratch_source(*backend_, job.path, "thumbnail");
  if (!source) return std::unexpected(std::move(source.error()));
  const std::uint64_t index = thumbnail_frame_index(source->frame_rate, source->frame_count);
  return backend_->render_frame_at_size(source->project,
                                        models::RationalTime{static_cast<std::int64_t>(index), source->frame_rate},
                                        thumbnail_box, thumbnail_box);
}

void ThumbnailWorker::make(const ThumbnailJob& job) {
  std::expected<RgbaImage, std::string> image = std::unexpected(std::string());
  if (job.kind == ThumbnailKind::AudioOnly) {
    auto peaks = backend_->waveform_peaks(job.path, audio_thumbnail_peaks);
    if (peaks) {
      image = draw_audio_thumbnail(*peaks);
    } else {
      image = std::unexpected(std::move(peaks.error()));
    }
  } else {
    image = frame_thumbnail(job);
  }

  if (!image) {
    log::error(kLogTarget, "thumbnail failed: " + image.error(), log::kv("media_id", job.media_id),
               log::kv("path", job.path.string()));
    return;
  }
  log::info(kLogTarget, "thumbnail ready", log::kv("media_id", job.media_id), log::kv("width", image->width),
            log::kv("height", image->height), log::kv("kind", thumbnail_kind_name(job.kind)));
  if (auto posted = outlet_->post_thumbnail(std::move(*image), job.media_id); !posted) {
    log::error(kLogTarget, "failed to deliver thumbnail to UI: " + posted.error().message(),
               log::kv("media_id", job.media_id));
  }
}

void thumbnail_worker_loop(Receiver<ThumbnailJob> receiver, ThumbnailWorker& worker, const ActivityGate& gate,
                           std::stop_token stop) {
  std::deque<ThumbnailJob> queue;
  // Thumbnails not yet made are made again at the next start: a stop drops them.
  while (!stop.stop_requested()) {
    if (queue.empty()) {
      auto job = receiver.recv(stop);
      if (!job) return;
      queue.push_back(std::move(*job));
    }
    for (auto job = receiver.try_recv(); job; job = receiver.try_recv()) queue.push_back(std::move(*job));
    if (gate.busy()) {
      auto job = receiver.recv_for(ActivityGate::poll_interval, stop);
      if (job) {
        queue.push_back(std::move(*job));
      } else if (job.error() != RecvError::Empty) {
        return;
      }
      continue;
    }
    ThumbnailJob next = std::move(queue.front());
    queue.pop_front();
    worker.make(next);
  }
}

std::expected<NamedThread, std::string> start_thumbnail_worker(Receiver<ThumbnailJob> receiver,
                                                               std::unique_ptr<strips::MediaBackend> backend,
                                                               std::unique_ptr<ThumbnailOutlet> outlet,
                                                               std::shared_ptr<const ActivityGate> gate) {
  return NamedThread::start("morvane-thumbs", [receiver = std::move(receiver), backend = std::move(backend),
                                               outlet = std::move(outlet),
                                               gate = std::move(gate)](std::stop_token stop) mutable {
    ThumbnailWorker worker(std::move(backend), std::move(outlet));
    thumbnail_worker_loop(std::move(receiver), worker, *gate, std::move(stop));
  });
}

void deliver_thumbnail(RgbaImage image, models::MediaId media, const UiHandle<EditorState>& editor) {
  auto state = editor.upgrade();
  if (!state) return;
  state->thumbnails.store_thumbnail(media, std::move(image));
  const timeline::UiImage shared = state->thumbnails.cached_thumbnail(media);
  const std::string id = std::to_string(media.value);
  timeline::ProjectView& view = state->project_view;
  if (auto rows = patch_rows(view.media, id, shared)) view.media = std::move(*rows);
  if (auto rows = patch_rows(view.audio, id, shared)) view.audio = std::move(*rows);
}

std::unique_ptr<ThumbnailOutlet> make_ui_thumbnail_outlet(std::shared_ptr<UiPoster> poster,
                                                          UiHandle<EditorState> editor) {
  return std::make_unique<UiThumbnailOutlet>(std::move(poster), std::move(editor));
}

void evict_thumbnail(UiPoster& poster, const UiHandle<EditorState>& editor, models::MediaId media) {
  auto posted = poster.post([editor, media] {
    if (auto state = editor.upgrade()) state->thumbnails.drop_cached_thumbnail(media);
  });
  if (!posted) {
    log::error(kLogTarget, "failed to evict thumbnail on delete: " + posted.error().message(),
               log::kv("media_id", media));
  }
}

}  // namespace morvane::desktop::thumbnails
