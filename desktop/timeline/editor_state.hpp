#pragma once
// The editor's plain UI record: the projection of the open project as the
// timeline, inspector and library show it, the history flags, the session
// and the start page's project list. The preview worker's publication and
// the session switch write it through posted closures; the UI wiring copies
// it into the `EditorState` global.
//
// Created, written and read on the UI thread only (see core/ui_poster.hpp).

#include <cstdint>
#include <string>
#include <vector>

#include "core/ui_poster.hpp"
#include "desktop/timeline/rows.hpp"
#include "desktop/timeline/thumbnail_cache.hpp"

namespace morvane::desktop {

// One card of the start page's project list.
struct DraftRow {
  std::string name;
  std::string project_path;
  std::string age;  // "3 minutes ago"
  friend bool operator==(const DraftRow&, const DraftRow&) = default;
};

struct EditorState {
  timeline::ProjectView project_view;
  std::int32_t missing_media_count = 0;
  bool can_undo = false;
  bool can_redo = false;
  std::int32_t projection_epoch = 0;
  bool has_unsaved_changes = false;
  bool has_project_file = false;
  std::string project_file_stem;
  std::string project_file_path;
  std::int32_t session_epoch = 0;
  std::string session_error;
  std::int32_t keyframe_commit_epoch = 0;
  // The start page's project list, newest first; replaced as a whole.
  std::vector<DraftRow> projects;
  // The library thumbnails the projection's media rows share; made on the UI
  // thread with the record.
  timeline::ThumbnailCache thumbnails;
};

// One more, held at the largest 32-bit value.
constexpr std::int32_t bump_epoch(std::int32_t epoch) noexcept {
  return epoch == INT32_MAX ? epoch : epoch + 1;
}

}  // namespace morvane::desktop
