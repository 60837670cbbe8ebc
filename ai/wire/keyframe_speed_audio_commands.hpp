#pragma once
// Member tables of the tools that animate a clip's properties (keyframes and
// constants) and change how a media clip plays and sounds (speed, ramp,
// pitch, volume and fades, noise reduction, audio role), with the property,
// easing and audio role enums.

#include "ai/wire/wire_record.hpp"

namespace morvane::ai::wire {

template <>
struct WireEnum<WireClipParam> {
  static constexpr std::string_view name = "WireClipParam";
  static constexpr std::string_view description = "An animatable clip property the keyframe commands can address.";
  static constexpr auto values = std::to_array<EnumValue>({
      {"position",
       "Canvas placement of the content center (vec2: use the `position`\nargument, not `value`)."},
      {"scale", "Uniform scale (1.0 = fit inside the canvas)."},
      {"rotation", "Clockwise rotation in degrees."},
      {"opacity", "Layer opacity 0.0\u20131.0."},
      {"volume",
       "Audio gain envelope (0.0 = mute, 1.0 = unchanged, up to 10.0 boost).\nKeyframing it draws volume "
       "automation; this is how you fade audio in\nor out over time or duck music under a voice. Media-backed clips "
       "only."},
  });
};

template <>
struct WireEnum<WireEasing> {
  static constexpr std::string_view name = "WireEasing";
  static constexpr std::string_view description =
      "Interpolation toward the next keyframe. (Custom bezier curves exist in\nthe engine but are inspector-only; "
      "the agent surface stays simple.)";
  static constexpr auto values =
      std::to_array<EnumValue>({{"linear", {}}, {"ease_in", {}}, {"ease_out", {}}, {"ease_in_out", {}}});
};

template <>
struct WireEnum<WireAudioRole> {
  static constexpr std::string_view name = "WireAudioRole";
  static constexpr std::string_view description = "Audio role tags for clips on audio tracks.";
  static constexpr auto values =
      std::to_array<EnumValue>({{"music", {}}, {"sfx", {}}, {"voiceover", {}}, {"extracted", {}}});
};

inline constexpr std::string_view scalar_value_description =
    "New value for `scale` / `rotation` / `opacity`. Ignored for\n`position`.";

template <>
struct WireRecord<SetParamKeyframe> : RecordDeclaration {
  static constexpr std::string_view name = "SetParamKeyframe";
  static constexpr std::string_view description =
      "Add or replace a keyframe on one animatable clip property, making the\nproperty animate over time. The first "
      "keyframe on a property turns its\nfixed value into a curve.";
  static constexpr auto members = std::to_array({
      required<&SetParamKeyframe::clip>("clip"),
      required<&SetParamKeyframe::param>("param"),
      required<&SetParamKeyframe::at>("at",
                                      "Timeline position of the keyframe, in seconds. Must fall inside the\nclip."),
      optional<&SetParamKeyframe::value>("value", scalar_value_description),
      optional<&SetParamKeyframe::position>(
          "position",
          "New `[x, y]` for `position` (fractions of canvas size from center,\n+x right, +y down). Ignored for "
          "scalar params."),
      optional<&SetParamKeyframe::easing>("easing", "Interpolation toward the next keyframe. Defaults to linear."),
  });
};

template <>
struct WireRecord<RemoveParamKeyframe> : RecordDeclaration {
  static constexpr std::string_view name = "RemoveParamKeyframe";
  static constexpr std::string_view description =
      "Remove the keyframe at exactly a timeline position on one property.\nRemoving the last keyframe freezes the "
      "property at that value.";
  static constexpr auto members = std::to_array({
      required<&RemoveParamKeyframe::clip>("clip"),
      required<&RemoveParamKeyframe::param>("param"),
      required<&RemoveParamKeyframe::at>("at", "Timeline position of the keyframe to remove, in seconds."),
  });
};

template <>
struct WireRecord<SetParamConstant> : RecordDeclaration {
  static constexpr std::string_view name = "SetParamConstant";
  static constexpr std::string_view description =
      "Set one animatable property to a fixed value, removing all its\nkeyframes (stops the animation).";
  static constexpr auto members = std::to_array({
      required<&SetParamConstant::clip>("clip"),
      required<&SetParamConstant::param>("param"),
      optional<&SetParamConstant::value>("value", scalar_value_description),
      optional<&SetParamConstant::position>("position", "New `[x, y]` for `position`. Ignored for scalar params."),
  });
};

template <>
struct WireRecord<SetClipSpeed> : RecordDeclaration {
  static constexpr std::string_view name = "SetClipSpeed";
  static constexpr std::string_view description =
      "Change a media clip's constant playback speed and/or direction. The clip\nkeeps its timeline start and "
      "source footage; its timeline length\nre-derives from the speed (a 2x clip takes half the time). "
      "Audio\ntime-stretches to match (pitch preserved by default; see set_clip_pitch).\nNot valid for generated "
      "clips (text/solid/shape).";
  static constexpr auto members = std::to_array({
      required<&SetClipSpeed::clip>("clip", "The media clip to retime."),
      optional<&SetClipSpeed::speed>(
          "speed",
          "Playback rate multiplier: 2.0 plays at double speed (half as long on\nthe timeline), 0.5 is half-speed "
          "slow motion. Allowed range 0.05 to\n100. Omit to keep the current speed."),
      optional<&SetClipSpeed::reversed>("reversed",
                                        "Play the clip's footage backwards. Omit to keep the current\ndirection."),
  });
};

template <>
struct WireRecord<SetSpeedCurve> : RecordDeclaration {
  static constexpr std::string_view name = "SetSpeedCurve";
  static constexpr std::string_view description =
      "Apply (or clear) a speed ramp on a media clip, so that its playback speed\nvaries across its length "
      "following a named preset instead of one\nconstant speed. The clip keeps its source footage; its "
      "timeline\nlength re-derives from the ramp's average speed. The audio time-stretches\nalong the ramp. Not "
      "valid for generated clips.";
  static constexpr auto members = std::to_array({
      required<&SetSpeedCurve::clip>("clip", "The media clip to ramp."),
      optional<&SetSpeedCurve::preset>(
          "preset",
          "Named ramp preset: \"ramp_up\" (slow\u2192fast), \"ramp_down\" (fast\u2192slow),\n\"sway\" "
          "(fast/slow/fast), \"plunge\" (dip to slow-mo on the action),\n\"lull\" (fast / hard slow / fast). Omit or "
          "set null to clear the ramp\nback to a constant speed."),
  });
};

template <>
struct WireRecord<SetClipPitch> : RecordDeclaration {
  static constexpr std::string_view name = "SetClipPitch";
  static constexpr std::string_view description =
      "Lock or unlock the pitch of a retimed media clip. When\npreserved (the default), the audio time-stretches and "
      "keeps its original\npitch; when not, pitch rides the playback speed \u2014 the \"chipmunk\" effect on\na "
      "sped-up clip, a deep growl on a slowed one. Only affects sound on a\nretimed clip (a speed change, reverse, "
      "or ramp). Not valid for generated\nclips.";
  static constexpr auto members = std::to_array({
      required<&SetClipPitch::clip>("clip", "The media clip whose pitch handling to set."),
      required<&SetClipPitch::preserve_pitch>(
          "preserve_pitch",
          "True keeps the original pitch (time-stretch); false lets the pitch\nfollow the playback speed."),
  });
};

template <>
struct WireRecord<SetClipAudio> : RecordDeclaration {
  static constexpr std::string_view name = "SetClipAudio";
  static constexpr std::string_view description =
      "Set a clip's audio mix: a constant volume gain plus linear fade-in/out\nramps. Volume 1.0 is unchanged, 0.0 "
      "mutes, 2.0 doubles (max 10). Fades\nare seconds of ramp at the clip's head/tail. A video clip keeps its "
      "own\nsound, so target it directly; only when a clip's audio was separated onto a\nlinked audio lane do you "
      "target that clip instead.";
  static constexpr auto members = std::to_array({
      required<&SetClipAudio::clip>("clip",
                                    "The media clip to adjust \u2014 a video clip with sound, or an audio clip."),
      optional<&SetClipAudio::volume>(
          "volume",
          "Gain multiplier: 0.0 mutes, 1.0 keeps the recorded level, up to a\nmaximum of 10. Omit to keep the "
          "current volume."),
      optional<&SetClipAudio::fade_in>(
          "fade_in",
          "Fade-in duration in seconds from the clip's start (0 removes the\nfade). Omit to keep the current "
          "fade-in."),
      optional<&SetClipAudio::fade_out>(
          "fade_out",
          "Fade-out duration in seconds ending at the clip's end (0 removes the\nfade). Omit to keep the current "
          "fade-out."),
  });
};

template <>
struct WireRecord<SetDenoise> : RecordDeclaration {
  static constexpr std::string_view name = "SetDenoise";
  static constexpr std::string_view description =
      "Turn noise reduction on or off for a media clip.\nRuns the clip's audio through a speech-preserving denoiser "
      "that suppresses\nsteady background noise \u2014 fan hum, hiss, air-conditioning, room tone \u2014 "
      "while\nkeeping voice. Best on clips with a constant background drone. A video clip\nkeeps its own sound, so "
      "target it directly; only when its audio was\nseparated onto a linked audio lane do you target that clip "
      "instead. Not\nvalid for generated clips.";
  static constexpr auto members = std::to_array({
      required<&SetDenoise::clip>("clip", "The media clip to clean."),
      required<&SetDenoise::denoise>("denoise", "True turns noise reduction on, false off."),
  });
};

template <>
struct WireRecord<SetAudioRole> : RecordDeclaration {
  static constexpr std::string_view name = "SetAudioRole";
  static constexpr std::string_view description =
      "Tag (or untag) what an audio-lane clip is (music / sfx / voiceover / extracted).";
  static constexpr auto members = std::to_array({
      required<&SetAudioRole::clip>("clip"),
      optional_in_place<&SetAudioRole::role>("role", "Role to apply. `null` clears the tag."),
  });
};

}  // namespace morvane::ai::wire
