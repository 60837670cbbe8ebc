#include "compositor/pipelines/layer_pipelines.hpp"

namespace morvane::compositor {

const gl::Pipeline& LayerPipelines::get(PipelineKind kind) const {
  switch (kind) {
    case PipelineKind::Yuv: return yuv;
    case PipelineKind::YuvFx: return yuv_fx;
    case PipelineKind::Rgba: return rgba;
    case PipelineKind::RgbaFx: return rgba_fx;
    case PipelineKind::Solid: return solid;
    case PipelineKind::Sdf: return sdf;
  }
  return solid;
}

CompositorResult<LayerPipelines> create_layer_pipelines() {
  LayerPipelines pipelines;
  pipelines.yuv = MORVANE_TRY(build_yuv_pipeline(false));
  pipelines.yuv_fx = MORVANE_TRY(build_yuv_pipeline(true));
  pipelines.rgba = MORVANE_TRY(build_rgba_pipeline(false));
  pipelines.rgba_fx = MORVANE_TRY(build_rgba_pipeline(true));
  pipelines.solid = MORVANE_TRY(build_solid_pipeline());
  pipelines.sdf = MORVANE_TRY(build_sdf_pipeline());
  pipelines.sampler = gl::make_linear_clamp_sampler();
  return pipelines;
}

}  // namespace morvane::compositor
