#include "ai/wire/edit_tool_catalogue.hpp"

namespace morvane::ai::wire {

const std::array<std::string_view, wire_tool_count> edit_tool_descriptions{
    // add_track
    "Add a track to the timeline stack (video, audio, text, or sticker overlay lane). Lanes keep to zones (audio at "
    "the bottom, then the main video track, overlays above it, text on top), and the index only orders a lane "
    "within its own zone.",
    // add_clip
    "Place a trimmed range of an imported media file on a video or audio track. Times are in seconds.",
    // extract_audio
    "Detach a video clip's embedded sound onto an existing unlocked audio track, preserving its exact placement and "
    "audio/retime settings. The track id is required: call add_track with kind audio first when needed, then pass "
    "the returned id. Keeping the target explicit lets planned track ids remap correctly during replay.",
    // duplicate_clip
    "Make a deep property-preserving copy of one clip at an explicit target track and start (timeline seconds). The "
    "copy gets a fresh unlinked clip id. This tool does not ripple clips or search for space; choose a "
    "non-overlapping destination explicitly.",
    // add_generated
    "Place a generated clip (text title, solid color, or shape) on a matching track. Times are in seconds.",
    // set_generator
    "Replace a generated clip's content: change a title's text (styling preserved) or recolor a solid/shape. Not "
    "valid for media clips.",
    // set_clip_transform
    "Change a clip's placement on the canvas: position, scale, rotation, opacity. Omitted fields keep their current "
    "value. Not valid on audio tracks.",
    // set_clip_crop
    "Crop a clip to a sub-region of its frame (fractions trimmed off each edge; 0 restores an edge) and/or mirror it "
    "with flip_h / flip_v. Omitted fields keep their current value. Not valid on audio tracks.",
    // add_effect
    "Add a visual effect to a clip's effect chain. Available effects: gaussian_blur (param 'radius'), vignette "
    "(param 'amount'). Effects render on the placed layer, in chain order. Not valid on audio tracks.",
    // remove_effect
    "Remove an effect from a clip's chain by its index (0 = first). See describe_project for a clip's current "
    "effects.",
    // move_effect
    "Reorder a clip's effect chain. Both from_index and to_index address the current pre-move chain; to_index is the "
    "effect's final index. See describe_project for the current order.",
    // set_effect_param
    "Set a parameter of an effect on a clip to a value (e.g. gaussian_blur 'radius', vignette 'amount'). Use "
    "describe_project to see effect indices and current params.",
    // add_transition
    "Add a transition at the cut where a clip meets the next clip on its track. Available transitions: crossfade, "
    "dip_to_black, dip_to_white, wipe_left, wipe_right, wipe_up, wipe_down, slide. The clip must butt directly "
    "against a following clip. Not valid on audio tracks.",
    // remove_transition
    "Remove the transition at a clip's right cut. See describe_project for which clips carry one.",
    // set_transition
    "Set the duration in seconds of the transition at a clip's right cut (centered on the cut).",
    // set_param_keyframe
    "Add or replace a keyframe on a clip property (position, scale, rotation, opacity) at a timeline position in "
    "seconds, animating it over time. Use 'value' for scalar params, 'position' for position.",
    // remove_param_keyframe
    "Remove the keyframe at a timeline position (seconds) on a clip property. Removing the last keyframe freezes the "
    "property at that value.",
    // set_param_constant
    "Set a clip property to a fixed value and remove all its keyframes (stops its animation).",
    // set_clip_speed
    "Change a media clip's playback speed (2.0 = double speed, 0.5 = slow motion) and/or play it in reverse. The "
    "clip's timeline length re-derives from the speed; its audio time-stretches to match (pitch preserved by "
    "default). Not valid for generated clips.",
    // set_speed_curve
    "Apply a speed ramp to a media clip so that its speed varies across its length, following one of the presets "
    "'ramp_up' (slow to fast), 'ramp_down' (fast to slow), 'sway' (fast/slow/fast), 'plunge' (slow-mo on the "
    "action) or 'lull' (fast/hard-slow/fast). Omit preset to clear the ramp. The clip's length re-derives from the "
    "ramp's average speed; its audio time-stretches along the ramp. Not valid for generated clips.",
    // set_clip_pitch
    "Lock or unlock a retimed media clip's pitch. preserve_pitch true (default) keeps the original pitch while "
    "time-stretching; false lets pitch follow speed (the chipmunk effect when sped up). Only affects a clip that is "
    "retimed (speed change, reverse, or ramp). Not valid for generated clips.",
    // set_clip_audio
    "Set a clip's volume (0.0 mutes, 1.0 unchanged, 2.0 doubles) and/or fade-in/fade-out durations in seconds. "
    "Omitted fields keep their current value. A video clip keeps its own sound, so target it directly.",
    // set_denoise
    "Turn noise reduction on or off for a media clip: runs its audio through a speech-preserving denoiser that "
    "suppresses steady background noise (hum, hiss, air-conditioning, room tone) while keeping voice. Use on clips "
    "with a constant background drone. A video clip keeps its own sound, so target it directly. Not valid for "
    "generated clips.",
    // set_clip_mask
    "Set or clear a shaped alpha mask on a media-backed visual clip. Mask kinds: linear, band, circle, rectangle, "
    "heart, star. Pass null for mask to clear.",
    // set_clip_chroma
    "Set or clear chroma keying (green screen) on a media-backed visual clip. Pass null for chroma to clear.",
    // set_clip_stabilize
    "Set or clear video stabilization on a media-backed video clip (not still images). Levels: recommended, smooth, "
    "max_smooth. Pass null for level to clear.",
    // set_clip_filter
    "Set or clear a color-grade filter preset on any visual clip. Filter ids include vivid, warm, cool, noir, "
    "sunset, and others from the catalog. Pass null for filter to clear.",
    // set_clip_adjustments
    "Set manual color adjustments (brightness, contrast, saturation, exposure, temperature) on any visual clip. Each "
    "slider is -1..1; omitted sliders keep their current value.",
    // set_clip_animation
    "Set or clear a look animation preset on any visual clip. Slots: in (entrance), out (exit), combo (looping). "
    "Animation ids include fade_in, slide_up, pulse, etc. Pass null for animation to clear the slot.",
    // set_audio_role
    "Tag or untag what an audio-lane clip is: music, sfx, voiceover, or extracted. Pass null for role to clear the "
    "tag. Audio-track clips only.",
    // split_clip
    "Split a clip at a timeline position (seconds) into two abutting clips.",
    // trim_clip
    "Re-place / trim a clip to a new timeline start and duration in seconds. Trimming a media clip's head advances "
    "its source in-point.",
    // move_clip
    "Move a clip to a track at a new start time (seconds), keeping its duration.",
    // remove_clip
    "Remove a clip, leaving a gap where it sat.",
    // remove_track
    "Remove a track and any clips still on it. The main track (marked in describe_project) is permanent and cannot "
    "be removed.",
    // set_track_enabled
    "Show or hide a visual track in the composite.",
    // set_track_muted
    "Mute or unmute an audio track.",
    // set_track_locked
    "Lock or unlock a track's clips against editing.",
    // ripple_delete
    "Remove a clip and slide later clips on its track left to close the gap.",
    // shift_clips
    "Shift every clip on a track starting at/after a position by a signed number of seconds.",
    // ripple_insert
    "Insert a trimmed range of media at a timeline position, shifting later clips right to make room. Times are in "
    "seconds.",
    // link_clips
    "Link two or more clips so they select, move, and trim together (replaces their previous links).",
    // unlink_clips
    "Dissolve every link group touched by one or more clip ids. Naming any member clears the complete group; "
    "distinct members of the same group are coalesced.",
    // add_marker
    "Drop a named, colored marker on the timeline ruler at a position in seconds. Omit color to cycle the palette.",
    // remove_marker
    "Remove a ruler marker by id.",
    // set_marker
    "Move, rename, or recolor a ruler marker. Omitted fields keep their current value.",
    // set_canvas
    "Set the project canvas: aspect ratio preset ('auto' follows the footage; '16:9', '9:16', '1:1', '4:5', '21:9' "
    "reshape it) and/or the background color shown where no clip covers the canvas. Omitted fields keep their "
    "current value.",
};

const std::string_view describe_project_description =
    "Get the current state of the project: tracks, clips with ids and times in seconds, the media pool, and the "
    "user's selection and playhead. Call this whenever you are unsure about ids or timing.";

json::Value describe_project_parameters() {
  return json::Value::object({{"type", "object"}, {"properties", json::Value::object()}});
}

}  // namespace morvane::ai::wire
