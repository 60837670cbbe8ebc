#pragma once
// The thumbnail worker: the thread "morvane-thumbs" that makes the library's
// thumbnail of every media item entering the pool, a video or image frame
// fitted into 256 x 256, or a drawn waveform for sound-only files.
//
// The worker thread owns its queue (first in, first out; duplicates are made
// again) and its render context, created on the first frame it renders. It
// holds back while the activity gate is busy. Finished images reach the UI
// thread only as posted closures (`deliver_thumbnail`), which store them in
// the editor's thumbnail cache and patch the media rows showing that item.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <stop_token>
#include <vector>

#include "core/channel.hpp"
#include "core/image.hpp"
#include "core/named_thread.hpp"
#include "core/ui_poster.hpp"
#include "desktop/strips/activity_gate.hpp"
#include "desktop/strips/media_backend.hpp"
#include "desktop/thumbnails/thumbnail_request.hpp"
#include "desktop/timeline/editor_state.hpp"
#include "models/ids.hpp"
#include "models/media.hpp"
#include "models/time.hpp"

namespace morvane::desktop::thumbnails {

// One thumbnail to make; the preview worker sends these.
using ThumbnailJob = ThumbnailRequest;
using ThumbnailKind = ThumbnailRequest::Kind;

inline constexpr std::uint32_t thumbnail_box = 256;
inline constexpr std::uint32_t audio_thumbnail_size = 200;
inline constexpr std::uint64_t audio_thumbnail_peaks = 40;

// "Video", "Audio" or "Image".
std::string_view thumbnail_kind_name(ThumbnailKind kind) noexcept;

// The kind of thumbnail a pool entry gets: Image for a still, else Video
// when it has a picture, else Audio when it has sound, else Video.
ThumbnailKind thumbnail_kind_for(const models::MediaSource& media) noexcept;

// The frame shown for a clip `length` frames long at num/den: the one at 3 s,
// but never past the first tenth nor the last frame; 0 for a rate with a
// field below 1.
std::uint64_t thumbnail_frame_index(models::Rational rate, std::uint64_t length) noexcept;

// 200 x 200: one bar per peak on a blue background. No peaks at all gives
// the background alone.
RgbaImage draw_audio_thumbnail(const std::vector<float>& peaks);

// Where finished thumbnails go: in the program, closures posted to the UI
// thread (`make_ui_thumbnail_outlet`).
class ThumbnailOutlet {
 public:
  virtual ~ThumbnailOutlet() = default;
  virtual std::expected<void, EventLoopError> post_thumbnail(RgbaImage image, models::MediaId media) = 0;
};

class ThumbnailWorker {
 public:
  ThumbnailWorker(std::unique_ptr<strips::MediaBackend> backend, std::unique_ptr<ThumbnailOutlet> outlet);

  // Makes the job's thumbnail and posts it; a failure is logged.
  void make(const ThumbnailJob& job);

 private:
  std::expected<RgbaImage, std::string> frame_thumbnail(const ThumbnailJob& job);

  std::unique_ptr<strips::MediaBackend> backend_;
  std::unique_ptr<ThumbnailOutlet> outlet_;
};

// The thread body: returns when every sender is gone, or once `stop` is
// requested (queued jobs are then dropped).
void thumbnail_worker_loop(Receiver<ThumbnailJob> receiver, ThumbnailWorker& worker, const ActivityGate& gate,
                           std::stop_token stop = {});

// Starts "morvane-thumbs" with its own backend and outlet; its owner stops
// and joins it.
std::expected<NamedThread, std::string> start_thumbnail_worker(Receiver<ThumbnailJob> receiver,
                                                               std::unique_ptr<strips::MediaBackend> backend,
                                                               std::unique_ptr<ThumbnailOutlet> outlet,
                                                               std::shared_ptr<const ActivityGate> gate);

// On the UI thread: stores the image in the editor's thumbnail cache and
// gives it to every media row of that item. Does nothing off the UI thread
// or once the editor record is gone.
void deliver_thumbnail(RgbaImage image, models::MediaId media, const UiHandle<EditorState>& editor);

std::unique_ptr<ThumbnailOutlet> make_ui_thumbnail_outlet(std::shared_ptr<UiPoster> poster,
                                                          UiHandle<EditorState> editor);

// Called when an item left the pool: posts the removal of its cached thumbnail.
void evict_thumbnail(UiPoster& poster, const UiHandle<EditorState>& editor, models::MediaId media);

}  // namespace morvane::desktop::thumbnails
