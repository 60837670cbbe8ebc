#pragma once
// MediaCache: the decoded media a render context keeps between frames: a
// bounded pool of open video decoders keyed by (media, occurrence), decoded
// stills, built-in sticker animations, Lottie players with their rendered
// frames, parsed LUT tables, and the proxy files that replace sources.
//
// Owned by one RenderContext and used only on its thread; no locks. It holds
// no GPU state, so it can live and be tested on its own.
//
// The decoder pool keeps at most `kMaxOpenDecoders` decoders: each holds a
// file, a codec context and buffers, and a long edit session would otherwise
// keep every video it ever showed open. Opening one more closes the least
// recently used. Stills and sticker animations are kept until forgotten;
// Lottie frames are kept within a per-file byte budget.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "compositor/layer.hpp"
#include "compositor/lut.hpp"
#include "core/image.hpp"
#include "decoder/lottie.hpp"
#include "decoder/video_decoder.hpp"
#include "models/catalog.hpp"
#include "models/ids.hpp"
#include "models/project.hpp"
#include "models/time.hpp"
#include "render/error.hpp"
#include "render/scene.hpp"

namespace morvane::render {

inline constexpr std::size_t kMaxOpenDecoders = 16;
inline constexpr std::uint64_t kLottieFrameBudgetBytes = 33554432;  // per Lottie file

struct DecoderKey {
  models::MediaId media;
  std::uint32_t occurrence = 0;  // earlier showings of the media in the same frame
  friend bool operator==(const DecoderKey&, const DecoderKey&) = default;
};

// Open decoders, at most `kMaxOpenDecoders`; the least recently used one is
// closed to make room.
class DecoderPool {
 public:
  // The decoder under `key`, marked as just used; null when none is open.
  decoder::VideoSource* find(const DecoderKey& key);
  // Stores a newly opened decoder, closing the least recently used first when full.
  decoder::VideoSource& insert(const DecoderKey& key, std::unique_ptr<decoder::VideoSource> source);
  bool contains(const DecoderKey& key) const;
  void close_media(models::MediaId media);
  void clear() { entries_.clear(); }
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    DecoderKey key;
    std::unique_ptr<decoder::VideoSource> source;
    std::uint64_t last_used = 0;
  };
  std::vector<Entry> entries_;
  std::uint64_t clock_ = 0;
};

using DecoderOpener = std::function<std::expected<std::unique_ptr<decoder::VideoSource>, DecodeError>(
    const std::filesystem::path& path, decoder::DecodeMode mode)>;

// Opens the file with the video decoder.
DecoderOpener file_decoder_opener();

struct StickerAnimation {
  std::vector<RgbaImage> frames;
  std::vector<std::uint32_t> delays_ms;  // one per frame
  std::uint64_t total_ms = 0;
};

struct CachedLottieFrame {
  RgbaImage image;
  std::uint64_t last_used = 0;  // render pass
};

struct LottieEntry {
  decoder::LottiePlayer player;
  std::map<std::uint64_t, CachedLottieFrame> frames;  // by frame index
};

struct MediaCache {
  DecoderPool decoders;
  std::unordered_map<models::MediaId, RgbaImage> stills;
  std::unordered_map<std::string, StickerAnimation> sticker_animations;
  std::unordered_map<std::string, std::optional<LottieEntry>> lotties;  // none: failed to load
  std::unordered_map<std::string, std::shared_ptr<const compositor::LutTable>> luts;  // null: failed
  std::unordered_map<models::MediaId, std::filesystem::path> proxies;
  bool use_proxies = true;
  bool force_cpu_frames = false;  // sticky: decoders deliver CPU planes
  std::uint64_t pass = 0;         // realisation passes so far
  DecoderOpener open_decoder = file_decoder_opener();

  // Registers (or replaces) a proxy and closes the media's decoders.
  void set_proxy(models::MediaId media, std::filesystem::path path);
  // Forgets the proxy; closes the media's decoders only when it had one.
  void clear_proxy(models::MediaId media);
  // Closes the decoders of every proxied media when the switch changes.
  void set_use_proxies(bool on);
  // Closes every decoder and drops stills and proxies. Stickers, Lottie
  // players, LUT tables and both switches stay.
  void clear_caches();
  // Drops the proxy, decoders and still of one media.
  void forget_media(models::MediaId media);
  void close_all_decoders() { decoders.clear(); }
};

// The frame of `media` at source time `at`, through the decoder of (media,
// occurrence). With `sequential` the decoder's quick fetch is used, else the
// exact fetch, falling back to the quick one when it finds no frame.
RenderResult<decoder::VideoFrame> decoder_for_media(MediaCache& cache, const models::Project& project,
                                                    models::MediaId media, std::uint32_t occurrence,
                                                    models::RationalTime at, bool sequential);

// Decodes the media's still into `cache.stills` unless it is there.
RenderResult<void> load_still_cached(MediaCache& cache, const models::Project& project, models::MediaId media);

// Decodes the sticker's frames into `cache.sticker_animations` unless there.
RenderResult<void> load_animation_cached(MediaCache& cache, const models::StickerPreset& entry);

// The frame index of the Lottie file at `seconds`, its picture now in the
// file's entry; none when the file or the frame failed (logged).
std::optional<std::uint64_t> lottie_cache_get(MediaCache& cache, const std::string& path, double seconds);

// Reads and parses the LUT once per path; a failure is logged once and remembered.
const compositor::LutTable* load_lut_cached(MediaCache& cache, const std::string& path);

// The compositor's view of a LUT reference whose table is loaded.
std::optional<compositor::LayerLut> lut_table_for_layer(const std::optional<LutRef>& lut, const MediaCache& cache);

}  // namespace morvane::render
