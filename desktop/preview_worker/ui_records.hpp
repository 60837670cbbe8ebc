#pragma once
// The preview worker's plain UI records: the preview frame (or the three
// sprite layers of a live gesture) and the export's progress. The worker
// writes them through closures posted to the UI thread; the UI wiring copies
// them into the `PreviewState` and `ExportState` globals.

#include <cstdint>
#include <memory>
#include <string>

#include "core/image.hpp"
#include "core/ui_poster.hpp"

namespace morvane::desktop {

// An immutable RGBA frame shared by reference count between the worker, its
// frame cache and the UI; nobody writes it after the render.
using SharedFrame = std::shared_ptr<const RgbaImage>;

struct PreviewState {
  SharedFrame frame;
  bool sprite_mode = false;
  SharedFrame sprite_below;
  SharedFrame sprite_clip;
  SharedFrame sprite_above;
  bool has_sprite_above = false;
};

struct ExportState {
  bool running = false;
  bool done = false;
  bool failed = false;
  std::int32_t frames_done = 0;
  std::int32_t frames_total = 0;
  float progress = 0.0F;
  std::string message;
};

}  // namespace morvane::desktop
