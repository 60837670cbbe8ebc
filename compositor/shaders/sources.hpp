#pragma once
// GLSL ES 3.00 functions shared by several pipelines. Each pipeline's module
// is the text of the shared pieces it needs followed by its own source, joined
// with line breaks (see gl::shader_source).

#include <string_view>

namespace morvane::compositor::shaders {

// `apply_color_grade(rgb, adj0, adj1)`: the per-layer grade on straight colour
// (adj0 = brightness, contrast, saturation, enabled; adj1 = exposure,
// temperature, tint, pad), and `grade_steps`, the same steps without the
// enabled test, which the full-canvas grade uses.
extern const std::string_view grade_functions;

// `coverage`, the signed-distance functions (`sd_round_box`, `sd_ellipse`,
// `sd_star`, `sd_heart`), `mask_alpha` and `chroma_alpha`.
extern const std::string_view mask_functions;

// The `Effects` uniform block of the _fx pipelines (instance `fx`): mask,
// chroma key and the quad's half size.
extern const std::string_view effects_block;

// `quad_corner(vertex)` and `place_quad(corner, linear, trans)`: the placed
// unit quad of every layer pipeline, y already turned to GL's orientation.
extern const std::string_view quad_functions;

// The vertex stage of every full-screen pass: `pos` covering the target and
// `uv` with (0, 0) at its top-left corner.
extern const std::string_view fullscreen_vertex;

// The vertex stage of the textured layer pipelines (rgba, yuv): the placed
// unit quad with `uv` interpolated across `p.uv_rect`. Needs `quad_functions`
// and a `Placement` block (instance `p`) with `linear_part`, `trans_opacity`
// and `uv_rect`.
extern const std::string_view textured_quad_vertex;

// The same for the _fx pipelines, adding `local`: the position in pixels from
// the quad's centre. Needs `effects_block` as well.
extern const std::string_view textured_quad_fx_vertex;

}  // namespace morvane::compositor::shaders
