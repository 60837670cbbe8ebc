#pragma once
// Copies the desktop's plain UI records into the Qt globals, on the UI
// thread. Each writer sets the properties in the order the bindings expect,
// so a binding never sees a half-applied record.

#include <QImage>

#include "desktop/preview_worker/ui_records.hpp"
#include "desktop/timeline/editor_state.hpp"
#include "ui/globals/globals.hpp"

namespace morvane::ui {

// A copy of the image's pixels (null image for none, an empty or a
// malformed one).
QImage to_qimage(const RgbaImage& frame);
QImage to_qimage(const desktop::SharedFrame& frame);

SequenceData to_sequence(const desktop::timeline::SequenceData& sequence);
MediaItemRow to_media_row(const desktop::timeline::MediaItemRow& row);

// The projection-fed properties, in projection order: sequence, revision,
// can_undo, can_redo, projection_count, has_unsaved_changes,
// has_project_path, project_name, project_path; then the missing-media
// count, the session error and the keyframe commit epoch.
void bind_editor_state(const desktop::EditorState& state, EditorState& global);

void bind_preview_state(const desktop::PreviewState& state, PreviewState& global);

// exporting, frames_done, frames_total, progress, finished, failed, message.
void bind_export_state(const desktop::ExportState& state, ExportState& global);

}  // namespace morvane::ui
