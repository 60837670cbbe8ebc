#pragma once
// Command validation: every edit command the assistant emits is checked
// against the project before anything changes. The result is the edit
// engine's `Action` that carries the command out, or the one-line rejection
// the model reads: it names the offending ids and values in the tool's own
// argument names, lists what would have been valid, and names the right tool
// where another one is.
//
// Checks run in a fixed order per command; the first failure is the answer.
// No id is minted and nothing is written: new ids are the engine's business
// when the action is applied. Lists of ids and catalogue entries are built
// only on the rejection path.
//
// Pure: reads the project only; any thread that holds the project.

#include <cstdint>
#include <span>
#include <string>

#include "ai/validate/time.hpp"
#include "ai/wire/wire_command.hpp"
#include "engine/action.hpp"
#include "models/project.hpp"

namespace morvane::ai {

Checked<engine::Action> validate_wire_command(const models::Project& project, const wire::WireCommand& command);

// Sorted ascending, the first 32 joined with ", ", then " (and N more)";
// "none" for an empty list. The ids are taken by value: they are sorted here.
std::string format_id_list(std::vector<std::uint64_t> ids);

inline constexpr std::string_view effect_catalogue_list =
    "gaussian_blur, vignette, sharpen, pixelate, glitch, chromatic_aberration, grain, glow, zoom_blur, mirror";
inline constexpr std::string_view transition_catalogue_list =
    "crossfade, dip_to_black, dip_to_white, wipe_left, wipe_right, wipe_up, wipe_down, slide";

// Whether `content` may live on a lane of `kind`.
bool clip_content_fits_track(models::TrackKind kind, const models::ClipSource& content) noexcept;

// A clip of the clip's link group on an audio lane (lanes in timeline order),
// or null when the clip is not linked or no member sits on an audio lane.
const models::Clip* linked_audio_companion(const models::Project& project, const models::Clip& clip);

// The ids of every other clip of the clip's link group; empty when unlinked.
std::vector<std::uint64_t> other_linked_clips(const models::Project& project, const models::Clip& clip);

}  // namespace morvane::ai
