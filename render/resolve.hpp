#pragma once
// Timeline resolution: the project at one time becomes a Scene. Pure: reads
// the project, allocates the result and touches no cache, decoder or GPU.
// Also the canvas size rule that exports reuse.

#include <cstdint>
#include <optional>
#include <utility>

#include "models/clip.hpp"
#include "models/generator.hpp"
#include "models/ids.hpp"
#include "models/look.hpp"
#include "models/project.hpp"
#include "models/time.hpp"
#include "models/transform.hpp"
#include "render/error.hpp"
#include "render/scene.hpp"

namespace morvane::render {

// The uncommitted editing state of single clips, applied instead of the
// stored values. A borrowed view: the pointers must outlive the call.
struct LiveOverrides {
  // That clip uses this transform as is: no keyframes, no animation preset.
  std::optional<std::pair<models::ClipId, models::ClipTransform>> transform;
  // That clip is resolved from this generator instead of its own content.
  std::optional<std::pair<models::ClipId, const models::Generator*>> generator;
  // That clip's grade comes from this filter (null: none) and these adjustments.
  struct Look {
    models::ClipId clip;
    const models::Filter* filter = nullptr;
    const models::ColorAdjustments* adjust = nullptr;
  };
  std::optional<Look> look;
};

// The canvas in pixels from the project's aspect (auto: the largest video).
std::pair<std::uint32_t, std::uint32_t> canvas_size(const models::Project& project);

// The timeline tick of a time: rescaled to the frame rate, halves away from 0.
std::int64_t timeline_tick(models::RationalTime at, models::Rational frame_rate);

// Refuses a timeline frame rate or a time rate outside the sane range.
RenderResult<Scene> resolve_frame(const models::Project& project, models::RationalTime at,
                                  const LiveOverrides& overrides = {});

// One clip at a timeline time `at` (at the timeline's frame rate, which must
// be in the sane range); none when the clip shows nothing there.
RenderResult<std::optional<SceneItem>> resolve_clip_item(const models::Project& project, const models::Clip& clip,
                                                         models::RationalTime at, float canvas_width,
                                                         float canvas_height, const LiveOverrides& overrides);

// What a generated clip shows. `base` carries the computed placement, uv
// rectangle, grade, LUT and effects; its kind is replaced and its clip is
// left as given.
struct GeneratedPlacement {
  SceneItem base;
  float canvas_width = 0.0f;
  float canvas_height = 0.0f;
  float scale = 1.0f;  // the transform's scale
  std::int64_t local_tick = 0;
  double local_seconds = 0.0;
};
std::optional<SceneItem> resolve_generated_item(const models::Generator& generator, GeneratedPlacement placement);

}  // namespace morvane::render
