#pragma once
// The six layer pipelines (placed-quad programs with their blend states) and
// the layer sampler, built once by the compositor and used on its thread.
//
//   pipeline          blend               bindings (texture units; uniform blocks)
//   morvane.yuv       straight-alpha over y_tex, u_tex, v_tex; Placement
//   morvane.yuv_fx    straight-alpha over y_tex, u_tex, v_tex; Placement, Effects
//   morvane.rgba      premultiplied over  tex; Placement
//   morvane.rgba_fx   premultiplied over  tex; Placement, Effects
//   morvane.solid     straight-alpha over Solid
//   morvane.sdf       straight-alpha over Sdf
//
// The straight-alpha shaders output straight colour and let the blend unit
// premultiply; the rgba shaders output premultiplied colour. The canvas
// therefore always holds premultiplied colour.

#include "compositor/error.hpp"
#include "compositor/gl.hpp"

namespace morvane::compositor {

enum class PipelineKind { Yuv, YuvFx, Rgba, RgbaFx, Solid, Sdf };

struct LayerPipelines {
  gl::Pipeline yuv;
  gl::Pipeline yuv_fx;
  gl::Pipeline rgba;
  gl::Pipeline rgba_fx;
  gl::Pipeline solid;
  gl::Pipeline sdf;
  gl::Sampler sampler;  // "morvane.sampler"

  const gl::Pipeline& get(PipelineKind kind) const;
};

CompositorResult<LayerPipelines> create_layer_pipelines();

// One family each, beside its GLSL.
CompositorResult<gl::Pipeline> build_yuv_pipeline(bool with_effects);
CompositorResult<gl::Pipeline> build_rgba_pipeline(bool with_effects);
CompositorResult<gl::Pipeline> build_solid_pipeline();
CompositorResult<gl::Pipeline> build_sdf_pipeline();

}  // namespace morvane::compositor
