#pragma once
// Export: the whole timeline into one H.264/AAC file. The output size and
// frame rate are decided here, every output frame is rendered at that size,
// the audio of each frame is mixed at 48 kHz stereo, and both go to the
// encoder in frame order. `export_to_file` writes through a staging directory
// beside the destination and replaces the destination only with a finished
// file; every failure and a cancellation leave it as it was.
//
// Frame times and audio positions are computed from the frame index, never
// accumulated, so consecutive audio blocks tile the sample timeline exactly.
//
// The calling thread owns the render context for the whole export: it asks
// the progress callable before every frame and renders it; the frame is then
// converted and encoded, and its audio mixed, on a thread of the export's own
// while the next frames are drawn (see export_pipeline.hpp). The encoder
// receives the same pictures in the same order either way.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

#include "core/image.hpp"
#include "encoder/h264_writer.hpp"
#include "encoder/settings.hpp"
#include "encoder/sink.hpp"
#include "models/project.hpp"
#include "models/time.hpp"
#include "render/context.hpp"
#include "render/error.hpp"
#include "render/export_pipeline.hpp"

namespace morvane::render {

// Frames done, total frames; false cancels. Called on the exporting thread.
// An empty callable asks for no progress reports.
using ExportProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// Renders the project at a time into an RGBA image of exactly width × height.
using ExportFrameRenderer =
    std::function<RenderResult<RgbaImage>(models::RationalTime at, std::uint32_t width, std::uint32_t height)>;

using EncoderOpener = std::function<std::expected<std::unique_ptr<encoder::EncoderSink>, EncodeError>(
    const std::filesystem::path& path, const encoder::EncoderConfig& config)>;

// The canvas size at the timeline's frame rate as stored.
encoder::ExportSettings export_settings_for_project(const models::Project& project);

// Width and height rounded down to even, at least 2; the rate unchanged.
encoder::ExportSettings normalized_export_settings(encoder::ExportSettings settings);

// 48 kHz stereo audio when something in the project is heard; BT.709; no
// keyframe interval; the settings as given.
encoder::EncoderConfig audio_export_config(const models::Project& project, const encoder::ExportSettings& settings);

// The timeline's end at the output rate, rounded half away from zero; 0 for
// a rate that is not positive or a negative end.
std::uint64_t export_frame_count(models::RationalTime end, models::Rational output_rate);

// The 48 kHz sample frames [first, second) of output frame `index`.
std::pair<std::int64_t, std::int64_t> export_audio_block(std::uint64_t index, models::Rational output_rate);

// Renders, mixes and encodes every frame, then finishes the encoder. When
// `buffers` is given, each frame's pixels go back to it once encoded (for a
// renderer that reads back into the same pool). The
// settings must be normalised and be those the encoder was opened with. An
// output rate outside 1 to 1000 frames per second is refused before anything
// is rendered or mixed.
RenderResult<std::uint64_t> export_frame_loop(const models::Project& project, encoder::EncoderSink& encoder,
                                              const encoder::ExportSettings& settings,
                                              const ExportFrameRenderer& render, const ExportProgress& progress,
                                              FrameBufferPool* buffers = nullptr);
RenderResult<std::uint64_t> export_frame_loop(RenderContext& context, const models::Project& project,
                                              encoder::EncoderSink& encoder, const encoder::ExportSettings& settings,
                                              const ExportProgress& progress);

// The staged export with its renderer and encoder given.
RenderResult<std::uint64_t> export_staged(const models::Project& project, const std::filesystem::path& destination,
                                          encoder::ExportSettings settings, const ExportProgress& progress,
                                          const ExportFrameRenderer& render, const EncoderOpener& open,
                                          FrameBufferPool* buffers = nullptr);

RenderResult<std::uint64_t> export_to_file(RenderContext& context, const models::Project& project,
                                           const std::filesystem::path& destination,
                                           const encoder::ExportSettings& settings, const ExportProgress& progress);

// `export_to_file` at the project's own size and rate, never cancelled.
RenderResult<std::uint64_t> export_project_at_canvas(RenderContext& context, const models::Project& project,
                                                     const std::filesystem::path& destination);

// What every export frame is drawn with: `render_frame` when the canvas is
// the output size, else `render_frame_scaled`.
// With `buffers`, frames are read back into buffers taken from the pool.
ExportFrameRenderer export_frame_renderer(RenderContext& context, const models::Project& project,
                                          FrameBufferPool* buffers = nullptr);

}  // namespace morvane::render
