#pragma once
// LottiePlayer: one parsed Lottie composition with the renderer state that
// draws it (rlottie), rendering any of its frames on the CPU into a straight-
// alpha RGBA image no larger than 512 pixels on its longer side. Players
// sample the animation at no more than 20 frames a second and loop over its
// length.
//
// Before the document reaches rlottie it is checked here (valid JSON, the
// size and timing fields present and sane), so malformed files end in a
// "lottie: …" error rather than in the renderer. Renderer exceptions are
// caught and become errors; the player stays usable.
//
// Thread-compatible: `render_lottie_frame` needs exclusive use of its player;
// loading and `frame_index_at` touch nothing shared.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "core/image.hpp"
#include "decoder/error.hpp"

namespace rlottie {
class Animation;
}

namespace morvane::decoder {

inline constexpr std::uint32_t max_lottie_side = 512;
inline constexpr double max_lottie_fps = 20.0;
// Lottie files larger than this are not read.
inline constexpr std::uint64_t max_lottie_file_bytes = 16ull << 20;

class LottiePlayer {
 public:
  LottiePlayer(LottiePlayer&&) noexcept;
  LottiePlayer& operator=(LottiePlayer&&) noexcept;
  ~LottiePlayer();

  // The player frame shown at `seconds`, wrapping past the end; 0 for a
  // negative or NaN time.
  std::uint64_t frame_index_at(double seconds) const;

  std::uint64_t frame_count() const { return frame_count_; }
  double fps() const { return fps_; }
  double duration() const { return duration_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  // The size the file declares, before the render cap.
  std::uint32_t composition_width() const { return composition_width_; }
  std::uint32_t composition_height() const { return composition_height_; }

 private:
  friend DecodeResult<LottiePlayer> load_lottie(std::span<const std::uint8_t> bytes);
  friend DecodeResult<RgbaImage> render_lottie_frame(LottiePlayer& player, std::uint64_t index);
  LottiePlayer() = default;

  std::string document_;  // kept to build a fresh renderer after a failed frame
  std::unique_ptr<rlottie::Animation> composition_;
  double in_point_ = 0;
  double out_point_ = 0;
  double frame_rate_ = 0;
  std::uint32_t composition_width_ = 0;
  std::uint32_t composition_height_ = 0;

  std::uint64_t frame_count_ = 1;
  double fps_ = 0;
  double duration_ = 0;
  std::uint32_t width_ = 1;
  std::uint32_t height_ = 1;
};

DecodeResult<LottiePlayer> read_lottie_file(const std::filesystem::path& path);
DecodeResult<LottiePlayer> load_lottie(std::span<const std::uint8_t> bytes);
// Frames past the end render the last frame.
DecodeResult<RgbaImage> render_lottie_frame(LottiePlayer& player, std::uint64_t index);

}  // namespace morvane::decoder
