#pragma once
// The five read-only sense tools of the assistant (namespace `media`): the
// timeline map, the composited preview frame, the media-pool contact sheet,
// one source frame of a media item and an ordered strip of them. The
// catalogue offers their specs to the model; the dispatch reads a call's
// arguments, checks them and answers with text and PNG images. The tools
// only read the project.
//
// Threading: called on the assistant's thread with exclusive use of the
// project and the run's VisionRenderer.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tool_host.hpp"
#include "core/json.hpp"
#include "desktop/agent_senses/vision_renderer.hpp"
#include "models/project.hpp"

namespace morvane::desktop {

// Visual items on one media-pool sheet page.
inline constexpr std::uint32_t SENSE_PAGE_SIZE = 12;

// A fresh list of the five specs, in the order the model sees them.
std::vector<ai::HostToolSpec> senses_tool_specs();

std::expected<ai::ToolOutput, std::string> dispatch_senses_tool(VisionRenderer& renderer,
                                                                const models::Project& project, double default_seconds,
                                                                std::string_view name, const json::Value& arguments);

// The pool entry for a frame tool, refused when it has no picture.
std::expected<const models::MediaSource*, std::string> find_visual_media(const models::Project& project,
                                                                         models::MediaId id);

std::expected<void, std::string> validate_frame_bounds(std::uint32_t max_width, std::uint32_t max_height);

// The source times of a strip: both endpoints when more than one frame is
// asked, only the start for a still image or a count of one.
std::expected<std::vector<double>, std::string> sample_strip_times(double start, double end, std::uint32_t count,
                                                                   bool still_image);

}  // namespace morvane::desktop
