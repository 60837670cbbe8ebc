#pragma once
// A scripted video source for the decoder pool: answers every fetch with a
// small grey NV12 frame stamped with the asked time, or with no frame, and
// records what it was asked.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "decoder/video_decoder.hpp"
#include "render/media_cache.hpp"

namespace morvane::render::testing {

struct FetchLog {
  struct Fetch {
    std::filesystem::path path;
    std::uint32_t decoder = 0;  // which opened decoder, in opening order
    models::RationalTime at;
    bool quick = false;
  };
  std::vector<std::filesystem::path> opened;
  std::vector<decoder::DecodeMode> modes;
  bool gpu_frames_in_gpu_mode = false;  // hand out D3D11 surfaces, which the compositor refuses
  std::vector<Fetch> fetches;
  std::uint32_t closed = 0;
  bool exact_finds_nothing = false;
  bool quick_finds_nothing = false;
  std::uint8_t luma = 128;
};

inline decoder::VideoFrame nv12_frame(std::uint32_t width, std::uint32_t height, std::uint8_t luma,
                                      models::RationalTime pts) {
  decoder::VideoFrame frame;
  frame.width = width;
  frame.height = height;
  frame.crop = {0, 0, width, height};
  frame.format = decoder::PixelFormat::Nv12;
  frame.color.full_range = true;
  frame.pts = pts;
  decoder::CpuPlanes planes;
  planes.planes.push_back({std::vector<std::uint8_t>(width * height, luma), width, height});
  planes.planes.push_back({std::vector<std::uint8_t>(width * height / 2, 128), width, height / 2});
  frame.storage = std::move(planes);
  return frame;
}

class FakeVideoSource final : public decoder::VideoSource {
 public:
  FakeVideoSource(FetchLog& log, std::filesystem::path path, std::uint32_t index, decoder::DecodeMode mode)
      : log_(log), path_(std::move(path)), index_(index), mode_(mode) {
    info_.width = info_.height = info_.display_width = info_.display_height = 16;
  }
  ~FakeVideoSource() override { ++log_.closed; }
  const decoder::VideoInfo& info() const override { return info_; }
  Status<DecodeError> seek(models::RationalTime) override { return {}; }
  decoder::FrameResult read_frame() override { return std::nullopt; }
  decoder::FrameResult frame_at_after_seek(models::RationalTime target) override { return fetch(target, false); }
  decoder::FrameResult frame_at(models::RationalTime target) override { return fetch(target, true); }

 private:
  decoder::FrameResult fetch(models::RationalTime target, bool quick) {
    log_.fetches.push_back({path_, index_, target, quick});
    if (quick ? log_.quick_finds_nothing : log_.exact_finds_nothing) return std::nullopt;
    decoder::VideoFrame frame = nv12_frame(16, 16, log_.luma, target);
    if (mode_ == decoder::DecodeMode::Gpu && log_.gpu_frames_in_gpu_mode)
      frame.storage = decoder::GpuSurface{decoder::GpuSurfaceKind::D3D11Texture2D, nullptr, nullptr};
    return frame;
  }
  FetchLog& log_;
  std::filesystem::path path_;
  std::uint32_t index_;
  decoder::DecodeMode mode_;
  decoder::VideoInfo info_;
};

inline DecoderOpener fake_opener(FetchLog& log) {
  return [&log](const std::filesystem::path& path,
                decoder::DecodeMode mode) -> std::expected<std::unique_ptr<decoder::VideoSource>, DecodeError> {
    log.opened.push_back(path);
    log.modes.push_back(mode);
    return std::make_unique<FakeVideoSource>(log, path, static_cast<std::uint32_t>(log.opened.size() - 1), mode);
  };
}

}  // namespace morvane::render::testing
