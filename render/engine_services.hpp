#pragma once
// The media stack behind the edit engine's interfaces: an engine made with
// `gpu_render_context_factory` draws its previews, gesture sprites and
// generated clips, and writes its exports, through a render::RenderContext
// of its own; `decoder_media_prober` answers its imports with the decoder's
// probe.
//
// What these make is owned by one engine and used on its thread only.

#include <memory>

#include "decoder/error.hpp"
#include "engine/import.hpp"
#include "engine/render_context.hpp"
#include "render/error.hpp"

namespace morvane::render {

// Each call makes a fresh GPU context; a GPU that cannot be opened is the
// factory's failure.
engine::RenderContextFactory gpu_render_context_factory();

// Probes with decoder::probe_media (local regular files only).
std::shared_ptr<engine::MediaProber> decoder_media_prober();

// The failures as they cross into the engine: their kind and display text.
engine::RenderFailure engine_failure(const RenderError& error);
engine::DecodeFailure engine_failure(const decoder::DecodeError& error);

}  // namespace morvane::render
