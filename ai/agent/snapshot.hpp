#pragma once
// The project as the model sees it: `AgentSnapshot`, a compact read-only
// digest with times in seconds and frames, names instead of enumeration
// numbers and only the settings that differ from their defaults; and its
// JSON form, written in the system prompt and as the answer of the
// `describe_project` tool beside the editor state of the prompt.
//
// JSON objects list their members in byte order of the keys; reals are
// written in their shortest round-trip form with a fraction (30.0), values
// stored in single precision widened first; absent members are left out.
//
// Pure functions over a project the caller holds; any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ai/agent/snapshot_clips.hpp"
#include "core/json.hpp"
#include "models/clip.hpp"
#include "models/look.hpp"
#include "models/media.hpp"
#include "models/project.hpp"

namespace morvane::ai {

// The editor context of one prompt.
struct AgentEditorState {
  std::optional<double> in_point_seconds;
  std::optional<double> out_point_seconds;
  std::vector<std::string> selected_clips;
  double playhead_seconds = 0;
};

struct TrackSnapshot {
  std::uint64_t id = 0;
  std::string kind;  // "video", "audio", ...
  std::string name;
  bool enabled = true;
  bool muted = false;
  bool locked = false;
  bool main = false;
  std::vector<ClipSnapshot> clips;
};

struct MarkerSnapshot {
  std::uint64_t id = 0;
  std::int64_t at_frames = 0;
  double at_seconds = 0;
  std::string name;
  std::string color;
};

struct MediaSnapshot {
  std::uint64_t id = 0;
  std::string file;
  double duration_seconds = 0;
  double fps = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool has_audio = false;
};

struct CanvasSnapshot {
  std::string aspect;
  std::array<std::uint8_t, 3> background{};
};

struct AgentSnapshot {
  std::string name;
  std::vector<TrackSnapshot> tracks;
  std::vector<MarkerSnapshot> markers;
  std::vector<MediaSnapshot> media;  // by id
  std::optional<CanvasSnapshot> canvas;
  double frame_rate_fps = 0;
  double duration_seconds = 0;
};

AgentSnapshot build_agent_snapshot(const models::Project& project);

// The conversions the clip entries take unchanged.
ClipContentSnapshot snapshot_clip_content(const models::ClipSource& content, const models::MediaPool& media);
std::vector<EffectSnapshot> snapshot_clip_effects(const std::vector<models::EffectInstance>& chain);
std::vector<MarkerSnapshot> collect_marker_snapshots(const models::Timeline& timeline);

json::Value snapshot_project_to_json(const AgentSnapshot& snapshot);
json::Value snapshot_editor_to_json(const AgentEditorState& editor);
json::Value snapshot_track_to_json(const TrackSnapshot& track);
json::Value snapshot_clip_to_json(const ClipSnapshot& clip);
// The content members of a clip entry, `content` among them.
json::Value snapshot_clip_content_to_json(const ClipContentSnapshot& content);
json::Value snapshot_effect_to_json(const EffectSnapshot& effect);
json::Value snapshot_marker_to_json(const MarkerSnapshot& marker);
json::Value snapshot_canvas_to_json(const CanvasSnapshot& canvas);
json::Value snapshot_media_to_json(const MediaSnapshot& media);

// {"editor": …, "project": …}, the object both callers write.
json::Value agent_snapshot_document(const AgentEditorState& editor, const AgentSnapshot& snapshot);

// The same document as compact text, written straight from the records
// without building JSON values first: the same bytes as the compact form of
// `agent_snapshot_document`, in a fraction of the time on large projects.
std::string agent_snapshot_text(const AgentEditorState& editor, const AgentSnapshot& snapshot);
std::string snapshot_project_text(const AgentSnapshot& snapshot);

}  // namespace morvane::ai
