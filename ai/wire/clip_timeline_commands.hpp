#pragma once
// Member tables of the tools that change where clips sit on the timeline:
// split, trim, move, remove, ripple delete, shift, ripple insert, link and
// unlink.

#include "ai/wire/wire_record.hpp"

namespace morvane::ai::wire {

template <>
struct WireRecord<SplitClip> : RecordDeclaration {
  static constexpr std::string_view name = "SplitClip";
  static constexpr std::string_view description = "Split a clip at a timeline position into two abutting clips.";
  static constexpr auto members = std::to_array({
      required<&SplitClip::clip>("clip"),
      required<&SplitClip::at>("at", "Timeline position of the cut, in seconds. Must fall strictly inside\nthe clip."),
  });
};

template <>
struct WireRecord<TrimClip> : RecordDeclaration {
  static constexpr std::string_view name = "TrimClip";
  static constexpr std::string_view description =
      "Re-place / trim a clip to a new timeline range. Trimming the head of a\nmedia clip advances its source "
      "in-point to match (like dragging a trim\nhandle).";
  static constexpr auto members = std::to_array({
      required<&TrimClip::clip>("clip"),
      required<&TrimClip::start>("start", "New timeline start of the clip, in seconds."),
      required<&TrimClip::duration>("duration", "New clip length, in seconds."),
  });
};

template <>
struct WireRecord<MoveClip> : RecordDeclaration {
  static constexpr std::string_view name = "MoveClip";
  static constexpr std::string_view description = "Move a clip to a track at a new start time, keeping its duration.";
  static constexpr auto members = std::to_array({
      required<&MoveClip::clip>("clip"),
      required<&MoveClip::to_track>("to_track", "Destination track id (may be the clip's current track)."),
      required<&MoveClip::start>("start", "New timeline start, in seconds."),
  });
};

template <>
struct WireRecord<RemoveClip> : RecordDeclaration {
  static constexpr std::string_view name = "RemoveClip";
  static constexpr std::string_view description = "Remove a clip, leaving a gap where it sat.";
  static constexpr auto members = std::to_array({required<&RemoveClip::clip>("clip")});
};

template <>
struct WireRecord<RippleDelete> : RecordDeclaration {
  static constexpr std::string_view name = "RippleDelete";
  static constexpr std::string_view description =
      "Remove a clip and slide later clips on its track left to close the gap.";
  static constexpr auto members = std::to_array({required<&RippleDelete::clip>("clip")});
};

template <>
struct WireRecord<ShiftClips> : RecordDeclaration {
  static constexpr std::string_view name = "ShiftClips";
  static constexpr std::string_view description =
      "Shift every clip on a track that starts at or after `from` by `delta`\nseconds (negative shifts left). "
      "Rejected if a left shift would collide\nwith an earlier clip or push a clip before time 0.";
  static constexpr auto members = std::to_array({
      required<&ShiftClips::track>("track"),
      required<&ShiftClips::from>("from", "Clips starting at or after this timeline position (seconds) shift."),
      required<&ShiftClips::delta>("delta", "Signed shift amount in seconds."),
  });
};

template <>
struct WireRecord<RippleInsert> : RecordDeclaration {
  static constexpr std::string_view name = "RippleInsert";
  static constexpr std::string_view description =
      "Insert a trimmed range of media at a timeline position, first shifting\nevery clip at or after that position "
      "right to make room.";
  static constexpr auto members = std::to_array({
      required<&RippleInsert::track>("track", "Target track id (video or audio)."),
      required<&RippleInsert::media>("media", "Media pool id of the source file."),
      required<&RippleInsert::source_start>("source_start", "In-point within the source media, in seconds."),
      required<&RippleInsert::source_duration>("source_duration", "Length of the source range to use, in seconds."),
      required<&RippleInsert::at>("at", "Timeline position of the insert, in seconds."),
  });
};

template <>
struct WireRecord<LinkClips> : RecordDeclaration {
  static constexpr std::string_view name = "LinkClips";
  static constexpr std::string_view description =
      "Put two or more clips into one link group: linked clips select, move,\nand trim together. Replaces any "
      "previous links on those clips.";
  static constexpr auto members = std::to_array({
      with_length(required<&LinkClips::clips>("clips", "Ids of the clips to link (at least two)."), 2, 64),
  });
};

template <>
struct WireRecord<UnlinkClips> : RecordDeclaration {
  static constexpr std::string_view name = "UnlinkClips";
  static constexpr std::string_view description =
      "Dissolve every link group touched by one or more clips. Naming any member\nclears the complete group; "
      "distinct members of the same group are harmless\nand coalesced by the engine.";
  static constexpr auto members = std::to_array({
      with_length(required<&UnlinkClips::clips>("clips",
                                                "Ids of linked clips whose complete groups should be dissolved. "
                                                "List\neach clip id once; callers do not need to enumerate every "
                                                "group member."),
                  1, 64),
  });
};

}  // namespace morvane::ai::wire
