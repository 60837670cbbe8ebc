#include "render/media_cache.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/bounded_file.hpp"
#include "core/log.hpp"
#include "core/utf8.hpp"
#include "decoder/animation.hpp"

namespace morvane::render {
namespace {

constexpr std::string_view kLogTarget = "morvane_render::render::media_cache";

std::uint64_t image_bytes(const RgbaImage& image) {
  return static_cast<std::uint64_t>(image.width) * image.height * 4;
}

void enforce_lottie_budget(LottieEntry& entry, std::uint64_t pass) {
  std::uint64_t total = 0;
  for (const auto& [index, frame] : entry.frames) total += image_bytes(frame.image);
  while (total > kLottieFrameBudgetBytes) {
    auto victim = entry.frames.end();
    for (auto it = entry.frames.begin(); it != entry.frames.end(); ++it) {
      if (it->second.last_used == pass) continue;
      if (victim == entry.frames.end() || it->second.last_used < victim->second.last_used) victim = it;
    }
    if (victim == entry.frames.end()) return;
    total -= image_bytes(victim->second.image);
    entry.frames.erase(victim);
  }
}

// A 65-point cube is about 8 MB of text; anything far larger is not a LUT.
constexpr std::uint64_t kMaxLutFileBytes = std::uint64_t{64} << 20;

// Never throws and never waits: a FIFO, a device or a folder at the path is a
// failure like a missing file.
std::optional<std::string> read_utf8_file(const std::string& path, std::string& error) {
  auto text = read_bounded_file(path, kMaxLutFileBytes);
  if (!text) {
    error = text.error().message();
    return std::nullopt;
  }
  if (!is_valid_utf8(*text)) {
    error = "stream did not contain valid UTF-8";
    return std::nullopt;
  }
  return std::move(*text);
}

}  // namespace

decoder::VideoSource* DecoderPool::find(const DecoderKey& key) {
  for (Entry& entry : entries_) {
    if (entry.key == key) {
      entry.last_used = ++clock_;
      return entry.source.get();
    }
  }
  return nullptr;
}

decoder::VideoSource& DecoderPool::insert(const DecoderKey& key, std::unique_ptr<decoder::VideoSource> source) {
  std::erase_if(entries_, [&](const Entry& e) { return e.key == key; });
  if (entries_.size() >= kMaxOpenDecoders) {
    auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                   [](const Entry& a, const Entry& b) { return a.last_used < b.last_used; });
    entries_.erase(oldest);
  }
  entries_.push_back({key, std::move(source), ++clock_});
  return *entries_.back().source;
}

bool DecoderPool::contains(const DecoderKey& key) const {
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
}

void DecoderPool::close_media(models::MediaId media) {
  std::erase_if(entries_, [&](const Entry& e) { return e.key.media == media; });
}

DecoderOpener file_decoder_opener() {
  return [](const std::filesystem::path& path,
            decoder::DecodeMode mode) -> std::expected<std::unique_ptr<decoder::VideoSource>, DecodeError> {
    auto opened = decoder::open_video_decoder(path.string(), mode);
    if (!opened) return std::unexpected(opened.error());
    return std::make_unique<decoder::VideoDecoder>(std::move(*opened));
  };
}

void MediaCache::set_proxy(models::MediaId media, std::filesystem::path path) {
  proxies[media] = std::move(path);
  decoders.close_media(media);
}

void MediaCache::clear_proxy(models::MediaId media) {
  if (proxies.erase(media) > 0) decoders.close_media(media);
}

void MediaCache::set_use_proxies(bool on) {
  if (on == use_proxies) return;
  use_proxies = on;
  for (const auto& [media, path] : proxies) decoders.close_media(media);
}

void MediaCache::clear_caches() {
  decoders.clear();
  stills.clear();
  proxies.clear();
}

void MediaCache::forget_media(models::MediaId media) {
  proxies.erase(media);
  decoders.close_media(media);
  stills.erase(media);
}

RenderResult<decoder::VideoFrame> decoder_for_media(MediaCache& cache, const models::Project& project,
                                                    models::MediaId media, std::uint32_t occurrence,
                                                    models::RationalTime at, bool sequential) {
  const DecoderKey key{media, occurrence};
  decoder::VideoSource* source = cache.decoders.find(key);
  if (source == nullptr) {
    const models::MediaSource* entry = project.media(media);
    if (entry == nullptr) return std::unexpected(RenderError::MediaNotInPool{media});
    std::filesystem::path path = entry->path;
    if (cache.use_proxies) {
      if (auto proxy = cache.proxies.find(media); proxy != cache.proxies.end()) path = proxy->second;
    }
    const auto mode = cache.force_cpu_frames ? decoder::DecodeMode::Cpu : decoder::DecodeMode::Gpu;
    auto opened = MORVANE_TRY(cache.open_decoder(path, mode));
    source = &cache.decoders.insert(key, std::move(opened));
  }
  decoder::FrameResult fetched = sequential ? source->frame_at(at) : source->frame_at_after_seek(at);
  if (fetched && !fetched->has_value()) fetched = source->frame_at(at);
  if (!fetched) return std::unexpected(std::move(fetched).error());
  if (!fetched->has_value()) return std::unexpected(RenderError::NoFrame{media, at});
  return std::move(**fetched);
}

RenderResult<void> load_still_cached(MediaCache& cache, const models::Project& project, models::MediaId media) {
  if (cache.stills.contains(media)) return {};
  const models::MediaSource* entry = project.media(media);
  if (entry == nullptr) return std::unexpected(RenderError::MediaNotInPool{media});
  RgbaImage image = MORVANE_TRY(decoder::load_still_image(entry->path));
  cache.stills.emplace(media, std::move(image));
  return {};
}

RenderResult<void> load_animation_cached(MediaCache& cache, const models::StickerPreset& entry) {
  const std::string id(entry.id);
  if (cache.sticker_animations.contains(id)) return {};
  decoder::AnimatedImage decoded = MORVANE_TRY(decoder::decode_animation(entry.image));
  StickerAnimation animation;
  for (decoder::AnimationFrame& frame : decoded.frames) {
    animation.delays_ms.push_back(frame.delay_ms);
    animation.total_ms += frame.delay_ms;
    animation.frames.push_back(std::move(frame.image));
  }
  cache.sticker_animations.emplace(id, std::move(animation));
  return {};
}

std::optional<std::uint64_t> lottie_cache_get(MediaCache& cache, const std::string& path, double seconds) {
  auto found = cache.lotties.find(path);
  if (found == cache.lotties.end()) {
    auto player = decoder::read_lottie_file(path);
    if (!player) {
      log::warn(kLogTarget, fmt::format("lottie '{}' failed to load: {}", path, player.error().message()));
      cache.lotties.emplace(path, std::nullopt);
      return std::nullopt;
    }
    found = cache.lotties.emplace(path, LottieEntry{std::move(*player), {}}).first;
  }
  if (!found->second) return std::nullopt;
  LottieEntry& entry = *found->second;
  const std::uint64_t index = entry.player.frame_index_at(seconds);
  if (auto frame = entry.frames.find(index); frame != entry.frames.end()) {
    frame->second.last_used = cache.pass;
    return index;
  }
  auto image = decoder::render_lottie_frame(entry.player, index);
  if (!image) {
    log::warn(kLogTarget,
              fmt::format("lottie '{}' frame {} failed to render: {}", path, index, image.error().message()));
    return std::nullopt;
  }
  entry.frames.emplace(index, CachedLottieFrame{std::move(*image), cache.pass});
  enforce_lottie_budget(entry, cache.pass);
  return index;
}

const compositor::LutTable* load_lut_cached(MediaCache& cache, const std::string& path) {
  auto found = cache.luts.find(path);
  if (found == cache.luts.end()) {
    std::shared_ptr<const compositor::LutTable> table;
    std::string error;
    if (auto text = read_utf8_file(path, error); !text) {
      log::warn(kLogTarget, fmt::format("LUT '{}' failed to read: {}", path, error));
    } else if (auto parsed = compositor::parse_cube_lut(*text); !parsed) {
      log::warn(kLogTarget, fmt::format("LUT '{}' failed to parse: {}", path, parsed.error().message()));
    } else {
      table = std::make_shared<const compositor::LutTable>(std::move(*parsed));
    }
    found = cache.luts.emplace(path, std::move(table)).first;
  }
  return found->second.get();
}

std::optional<compositor::LayerLut> lut_table_for_layer(const std::optional<LutRef>& lut, const MediaCache& cache) {
  if (!lut) return std::nullopt;
  auto found = cache.luts.find(lut->path);
  if (found == cache.luts.end() || !found->second) return std::nullopt;
  return compositor::LayerLut{lut->path, found->second.get(), lut->intensity};
}

}  // namespace morvane::render
