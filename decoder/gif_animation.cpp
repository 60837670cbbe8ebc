// GIF animations through giflib, composed frame by frame.

#include <algorithm>
#include <cstring>
#include <memory>

#include <fmt/format.h>
#include <gif_lib.h>

#include "core/error.hpp"
#include "decoder/image_codecs.hpp"

namespace morvane::decoder::detail {
namespace {

// ---- GIF ---------------------------------------------------------------------

struct GifMemory {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;
};

int gif_read(GifFileType* gif, GifByteType* dst, int n) {
  auto* memory = static_cast<GifMemory*>(gif->UserData);
  const std::size_t count = std::min(static_cast<std::size_t>(std::max(n, 0)), memory->bytes.size() - memory->pos);
  if (count > 0) std::memcpy(dst, memory->bytes.data() + memory->pos, count);
  memory->pos += count;
  return static_cast<int>(count);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};

std::string gif_text(int code) {
  const char* text = GifErrorString(code);
  return text != nullptr ? text : fmt::format("gif error {}", code);
}

FrameDisposal gif_disposal(int mode) {
  switch (mode) {
    case DISPOSE_BACKGROUND: return FrameDisposal::Background;
    case DISPOSE_PREVIOUS: return FrameDisposal::Previous;
    default: return FrameDisposal::None;
  }
}

// Reads the current image's indices (rows in display order) and maps them to RGBA.
std::expected<std::vector<std::uint8_t>, std::string> read_gif_frame(GifFileType* gif, int transparent) {
  const GifImageDesc& desc = gif->Image;
  const auto width = static_cast<std::size_t>(desc.Width);
  const auto height = static_cast<std::size_t>(desc.Height);
  if (width * height * 5 > gif_memory_limit) {
    return std::unexpected(
        fmt::format("frame is {}x{}, over the {} byte memory limit", width, height, gif_memory_limit));
  }
  if (width == 0 || height == 0) {
    // Nothing to draw; the image data still has to be skipped.
    int code_size = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif, &code_size, &block) == GIF_ERROR) return std::unexpected(gif_text(gif->Error));
    while (block != nullptr) {
      if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return std::unexpected(gif_text(gif->Error));
    }
    return std::vector<std::uint8_t>{};
  }
  std::vector<GifPixelType> indices(width * height);
  auto read_row = [&](std::size_t y) {
    return DGifGetLine(gif, indices.data() + y * width, static_cast<int>(width)) != GIF_ERROR;
  };
  if (desc.Interlace) {
    constexpr std::size_t start[] = {0, 4, 2, 1};
    constexpr std::size_t step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
      for (std::size_t y = start[pass]; y < height; y += step[pass]) {
        if (!read_row(y)) return std::unexpected(gif_text(gif->Error));
      }
    }
  } else {
    for (std::size_t y = 0; y < height; ++y) {
      if (!read_row(y)) return std::unexpected(gif_text(gif->Error));
    }
  }
  const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
  if (map == nullptr) return std::unexpected(std::string("frame has no color map"));
  std::vector<std::uint8_t> rgba(width * height * 4, 0);
  for (std::size_t i = 0; i < indices.size(); ++i) {
    const int index = indices[i];
    if (index == transparent || index >= map->ColorCount) continue;  // stays transparent
    const GifColorType& c = map->Colors[index];
    rgba[4 * i] = c.Red;
    rgba[4 * i + 1] = c.Green;
    rgba[4 * i + 2] = c.Blue;
    rgba[4 * i + 3] = 255;
  }
  return rgba;
}

}  // namespace

DecodeResult<AnimatedImage> decode_gif(std::span<const std::uint8_t> bytes) {
  GifMemory memory{bytes};
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&memory, &gif_read, &error));
  if (!gif) return std::unexpected(DecodeError::open(fmt::format("embedded gif: {}", gif_text(error))));

  RgbaImage canvas = MORVANE_TRY(new_animation_canvas(static_cast<std::uint32_t>(std::max(gif->SWidth, 0)),
                                                      static_cast<std::uint32_t>(std::max(gif->SHeight, 0))));
  AnimatedImage animation;
  GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  auto frame_error = [&](const std::string& text) {
    return std::unexpected(DecodeError::decode(fmt::format("embedded gif frame {}: {}", animation.frames.size(), text)));
  };
  while (animation.frames.size() < max_animation_frames) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) return frame_error(gif_text(gif->Error));
    if (record == TERMINATE_RECORD_TYPE) break;
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return frame_error(gif_text(gif->Error));
      if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
        DGifExtensionToGCB(block[0], block + 1, &control);
      }
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return frame_error(gif_text(gif->Error));
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return frame_error(gif_text(gif->Error));
    auto pixels = read_gif_frame(gif.get(), control.TransparentColor);
    if (!pixels) return frame_error(pixels.error());
    const GifImageDesc& desc = gif->Image;
    const FrameRect rect{static_cast<std::uint32_t>(std::max(desc.Left, 0)), static_cast<std::uint32_t>(std::max(desc.Top, 0)),
                         static_cast<std::uint32_t>(std::max(desc.Width, 0)),
                         static_cast<std::uint32_t>(std::max(desc.Height, 0))};
    RgbaImage image =
        compose_animation_frame(canvas, rect, *pixels, FrameBlend::Over, gif_disposal(control.DisposalMode));
    const std::uint32_t delay = control.DelayTime > 0 ? static_cast<std::uint32_t>(control.DelayTime) * 10 : 100;
    animation.frames.push_back(AnimationFrame{std::move(image), delay});
    control = GraphicsControlBlock{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  }
  return animation;
}

}  // namespace morvane::decoder::detail
