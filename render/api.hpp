#pragma once
// The render entry points: a project at a time rendered at the canvas size,
// at an export size or fitted into a preview size, into an owned image or a
// caller's FrameSink; an already resolved Scene; the sprite layers of a clip
// being dragged; the natural size of a generated clip's content.
//
// Each runs on the thread that owns the context, uses it exclusively for the
// call and blocks until the frame is in the sink or the image is built.
// `sequential` (frames asked in playback order) lets decoders take their
// quick fetch; exports and single frames leave it clear.

#include <cstdint>
#include <optional>
#include <utility>

#include "compositor/compositor.hpp"
#include "core/image.hpp"
#include "models/generator.hpp"
#include "models/ids.hpp"
#include "models/project.hpp"
#include "models/time.hpp"
#include "render/context.hpp"
#include "render/error.hpp"
#include "render/resolve.hpp"
#include "render/scene.hpp"

namespace morvane::render {

using compositor::FrameSink;

struct GestureLayers {
  RgbaImage below;                // everything under the clip, on the background
  RgbaImage clip;                 // the clip alone, straight alpha
  std::optional<RgbaImage> above;  // everything over it, straight alpha; none when nothing is
};

RenderResult<RgbaImage> render_frame(RenderContext& context, const models::Project& project, models::RationalTime at);
// Scaled uniformly (enlarging too) and centred in exactly width × height.
RenderResult<RgbaImage> render_frame_scaled(RenderContext& context, const models::Project& project,
                                            models::RationalTime at, std::uint32_t width, std::uint32_t height);
// Fitted inside width × height, never enlarged.
RenderResult<RgbaImage> render_preview_frame(RenderContext& context, const models::Project& project,
                                             models::RationalTime at, std::uint32_t width, std::uint32_t height,
                                             const LiveOverrides& overrides);
RenderResult<RgbaImage> render_frame_at_size(RenderContext& context, const models::Project& project,
                                             models::RationalTime at, std::uint32_t width, std::uint32_t height);
RenderResult<void> render_frame_into(RenderContext& context, const models::Project& project, models::RationalTime at,
                                     const LiveOverrides& overrides, bool sequential, FrameSink& sink);
RenderResult<void> render_frame_scaled_into(RenderContext& context, const models::Project& project,
                                            models::RationalTime at, std::uint32_t width, std::uint32_t height,
                                            const LiveOverrides& overrides, bool sequential, FrameSink& sink);
RenderResult<RgbaImage> render_scene(RenderContext& context, const models::Project& project, const Scene& scene);
// Realises and composites the scene. The first compositor refusal of a GPU
// frame switches the context to CPU frames for good and renders once more.
RenderResult<void> render_scene_into(RenderContext& context, const models::Project& project, const Scene& scene,
                                     FrameSink& sink, bool sequential);

// The frame split around one clip at the identity transform; none when the
// clip is not a top-level drawable item or lies under an adjustment.
RenderResult<std::optional<GestureLayers>> render_gesture_layers(RenderContext& context,
                                                                 const models::Project& project,
                                                                 models::RationalTime at, models::ClipId clip,
                                                                 std::uint32_t width, std::uint32_t height);

// The pixel size a generated clip's content takes on a canvas of
// canvas_width × canvas_height at local tick `tick`; none when it shows nothing.
std::optional<std::pair<std::uint32_t, std::uint32_t>> render_clip_alone(RenderContext& context,
                                                                         const models::Generator& generator,
                                                                         std::uint32_t canvas_width,
                                                                         std::uint32_t canvas_height,
                                                                         std::int64_t tick);

// The rasterised content of a generated text or path clip (straight alpha);
// none for other content and for content without ink.
std::optional<RgbaImage> render_clip_image(RenderContext& context, const models::Generator& generator,
                                           std::uint32_t canvas_width, std::uint32_t canvas_height,
                                           std::int64_t tick);

// Premultiplied to straight alpha, in place (alpha 0 and 255 unchanged).
void unpremultiply(RgbaImage& image);

}  // namespace morvane::render
