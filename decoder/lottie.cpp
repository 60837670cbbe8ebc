#include "decoder/lottie.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <rlottie.h>

#include "core/error.hpp"
#include "core/json.hpp"
#include "decoder/animation.hpp"

namespace morvane::decoder {
namespace {

DecodeError open_failure(const std::string& text) { return DecodeError::open("lottie: " + text); }

template <class F>
auto field(const json::Value& doc, const char* key, F&& read) -> decltype(read(doc)) {
  const auto it = doc.find(key);
  if (it == doc.end()) return std::unexpected(json::missing_field(key));
  return read(*it);
}

// Saturating conversion to u64; NaN gives 0.
std::uint64_t to_u64(double value) {
  if (!(value > 0)) return 0;
  if (value >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

std::uint32_t scaled_side(double side, double scale) {
  const double r = std::round(side * scale);
  const double clamped = std::clamp(r, 0.0, 4294967295.0);
  return std::max<std::uint32_t>(static_cast<std::uint32_t>(clamped), 1);
}

// A renderer for the document; none when rlottie refuses it or throws.
enum class LoadOutcome { Loaded, Refused, Threw };
LoadOutcome load_composition(const std::string& document, std::unique_ptr<rlottie::Animation>& out) {
  try {
    out = rlottie::Animation::loadFromData(document, std::string(), std::string(), false);
  } catch (...) {
    out.reset();
    return LoadOutcome::Threw;
  }
  return out ? LoadOutcome::Loaded : LoadOutcome::Refused;
}

}  // namespace

LottiePlayer::LottiePlayer(LottiePlayer&&) noexcept = default;
LottiePlayer& LottiePlayer::operator=(LottiePlayer&&) noexcept = default;
LottiePlayer::~LottiePlayer() = default;

std::uint64_t LottiePlayer::frame_index_at(double seconds) const {
  if (frame_count_ <= 1 || !(duration_ > 0)) return 0;
  const double t = std::isnan(seconds) ? 0.0 : std::max(seconds, 0.0);
  const std::uint64_t index = to_u64(std::floor(std::fmod(t, duration_) * fps_));
  return std::min(index, frame_count_ - 1);
}

DecodeResult<LottiePlayer> read_lottie_file(const std::filesystem::path& path) {
  auto bytes = read_regular_file(path, max_lottie_file_bytes);
  if (!bytes) return std::unexpected(DecodeError::io(fmt::format("lottie {}: {}", path.string(), bytes.error())));
  return load_lottie(*bytes);
}

DecodeResult<LottiePlayer> load_lottie(std::span<const std::uint8_t> bytes) {
  LottiePlayer player;
  player.document_.assign(bytes.begin(), bytes.end());

  auto doc = json::parse(player.document_);
  if (!doc) return std::unexpected(open_failure(doc.error().message()));
  if (!doc->is_object()) return std::unexpected(open_failure(json::invalid_type(*doc, "a Lottie composition").message()));
  auto width = field(*doc, "w", json::read_u32);
  auto height = field(*doc, "h", json::read_u32);
  auto in_point = field(*doc, "ip", json::read_f64);
  auto out_point = field(*doc, "op", json::read_f64);
  auto frame_rate = field(*doc, "fr", json::read_f64);
  for (const json::Error* e : {width ? nullptr : &width.error(), height ? nullptr : &height.error(),
                               in_point ? nullptr : &in_point.error(), out_point ? nullptr : &out_point.error(),
                               frame_rate ? nullptr : &frame_rate.error()}) {
    if (e != nullptr) return std::unexpected(open_failure(e->message()));
  }
  const auto layers = doc->find("layers");
  if (layers == doc->end()) return std::unexpected(open_failure(json::missing_field("layers").message()));
  if (!layers->is_array()) return std::unexpected(open_failure(json::invalid_type(*layers, "a sequence").message()));

  player.composition_width_ = *width;
  player.composition_height_ = *height;
  player.in_point_ = *in_point;
  player.out_point_ = *out_point;
  player.frame_rate_ = *frame_rate;
  if (*width == 0 || *height == 0) return std::unexpected(DecodeError::decode("lottie: composition has zero dimensions"));

  const double longer = std::max(*width, *height);
  if (longer > max_lottie_side) {
    const double scale = max_lottie_side / longer;
    player.width_ = scaled_side(*width, scale);
    player.height_ = scaled_side(*height, scale);
  } else {
    player.width_ = *width;
    player.height_ = *height;
  }

  const double span = *out_point - *in_point;
  const double rate = *frame_rate;
  if (!std::isfinite(span) || !std::isfinite(rate) || !(rate > 0)) {
    return std::unexpected(DecodeError::decode("lottie: composition has a degenerate timebase"));
  }
  player.duration_ = std::max(span / rate, 0.0);
  player.fps_ = std::min(rate, max_lottie_fps);
  player.frame_count_ = std::max<std::uint64_t>(to_u64(std::ceil(player.fps_ * player.duration_)), 1);

  // An out point before the in point is an empty animation here, but
  // rlottie refuses the document: it is handed an out point at the in point.
  if (*out_point < *in_point) {
    (*doc)["op"] = (*doc)["ip"];
    player.document_ = doc->dump();
  }
  switch (load_composition(player.document_, player.composition_)) {
    case LoadOutcome::Loaded: break;
    case LoadOutcome::Threw: return std::unexpected(DecodeError::decode("lottie: file uses an unsupported feature"));
    case LoadOutcome::Refused: return std::unexpected(open_failure("the renderer cannot read this composition"));
  }
  return player;
}

DecodeResult<RgbaImage> render_lottie_frame(LottiePlayer& player, std::uint64_t index) {
  const std::uint64_t i = std::min(index, player.frame_count_ - 1);
  double frame = player.in_point_ + static_cast<double>(i) / player.fps_ * player.frame_rate_;
  if (!std::isnan(player.out_point_)) frame = std::min(frame, player.out_point_);

  if (!player.composition_ && load_composition(player.document_, player.composition_) != LoadOutcome::Loaded) {
    return std::unexpected(DecodeError::decode("lottie: frame uses an unsupported feature"));
  }
  // rlottie counts whole frames from the in point.
  const double offset = std::round(frame - player.in_point_);
  const std::size_t last = player.composition_->totalFrame();
  const std::size_t frame_number = offset <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(offset), last);

  const std::size_t w = player.width_;
  const std::size_t h = player.height_;
  std::vector<std::uint32_t> argb(w * h, 0);
  try {
    rlottie::Surface surface(argb.data(), w, h, w * 4);
    player.composition_->renderSync(frame_number, surface, true);
  } catch (...) {
    player.composition_.reset();
    load_composition(player.document_, player.composition_);
    return std::unexpected(DecodeError::decode("lottie: frame uses an unsupported feature"));
  }

  // Premultiplied ARGB words to straight RGBA bytes.
  RgbaImage image = rgba_image_zeroed(player.width_, player.height_).value();  // at most 512 px a side
  std::uint8_t* out = image.pixels.data();
  for (std::uint32_t px : argb) {
    const std::uint32_t a = px >> 24;
    if (a != 0) {
      const std::uint32_t c[3] = {(px >> 16) & 0xff, (px >> 8) & 0xff, px & 0xff};
      for (int k = 0; k < 3; ++k) {
        out[k] = static_cast<std::uint8_t>(std::min(255.0, c[k] * 255.0 / a + 0.5));
      }
      out[3] = static_cast<std::uint8_t>(a);
    }
    out += 4;
  }
  return image;
}

}  // namespace morvane::decoder
