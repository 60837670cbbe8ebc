#pragma once
// Publication to the UI thread. After every change of the open project the
// worker builds a `ProjectProjection` (a deep copy of the project and the
// few values the editor's chrome shows) and posts it to the UI thread, where
// it fills `EditorState`; the same publication hands another copy to the
// audio mixer. Session bumps and session errors are posted the same way.
//
// The builders run on the preview worker thread; the posted closures run on
// the UI thread, check their thread and upgrade their handle first, and do
// nothing when either fails.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/channel.hpp"
#include "core/ui_poster.hpp"
#include "desktop/audio/mixer_command.hpp"
#include "desktop/preview_worker/ui_records.hpp"
#include "desktop/proxy/proxy_request.hpp"
#include "desktop/strips/strip_message.hpp"
#include "desktop/thumbnails/thumbnail_request.hpp"
#include "desktop/timeline/clip_row.hpp"
#include "desktop/timeline/editor_state.hpp"
#include "desktop/timeline/projection.hpp"
#include "engine/engine.hpp"
#include "models/project.hpp"

namespace morvane::desktop::preview_worker {

// The worker's outgoing handles, handed to it at start and passed to every
// handler that publishes.
struct PublicationContext {
  std::shared_ptr<UiPoster> poster;
  std::optional<Sender<ThumbnailRequest>> thumbnails;
  std::optional<Sender<strips::StripWorkerMessage>> strips;
  std::optional<Sender<ProxyRequest>> proxies;
  // Absent when no audio output could be opened.
  std::optional<Sender<MixerCommand>> audio;
  UiHandle<EditorState> editor;
  UiHandle<ExportState> export_state;
};

struct ProjectProjection {
  models::Project project;
  std::string file_stem;  // empty when no file is bound
  std::string file_path;
  UiHandle<EditorState> editor;
  timeline::ContentSizes generated_sizes;
  timeline::MissingMedia missing_media;
  bool can_undo = false;
  bool can_redo = false;
  bool unsaved = false;
  bool has_file = false;
};

// The file name without its last extension: ".." and names whose only dot
// leads (".cache") stay whole.
std::string file_stem_text(const std::filesystem::path& path);

// Everything of the projection except the editor handle.
ProjectProjection build_projection(engine::Engine& engine);

// Fills the editor's properties from the projection (the UI thread's side).
void apply_projection(ProjectProjection projection);

void publish_projection(engine::Engine& engine, const PublicationContext& ctx);
void publish_session_reset(const PublicationContext& ctx);
void publish_session_error(const PublicationContext& ctx, std::string message);
// Hands the copy to the mixer; dropped without an audio link or when the
// mixer is gone.
void send_audio_snapshot(const std::optional<Sender<MixerCommand>>& audio, models::Project copy);

}  // namespace morvane::desktop::preview_worker
