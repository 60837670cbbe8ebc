#pragma once
// The GPU renderer behind the edit engine's render-context interface: an
// engine made with `gpu_render_context_factory` draws its previews, gesture
// sprites and generated clips, and writes its exports, through a
// render::RenderContext of its own.
//
// Owned by its engine and used on the engine's thread only.

#include "engine/render_context.hpp"

namespace morvane::render {

// Each call makes a fresh GPU context; a GPU that cannot be opened is the
// factory's failure.
engine::RenderContextFactory gpu_render_context_factory();

}  // namespace morvane::render
