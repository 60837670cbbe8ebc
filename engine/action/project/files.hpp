#pragma once
// Appliers of the project-level requests that change the media pool or
// exchange the whole project with a file: import, remove and relink media,
// open and load a project, save as template and apply a template. The two
// pool edits and the application of a template leave undo entries; the
// others leave none, and opening and loading clear the history.
//
// A failed request leaves the project, its path and the history as they were.

#include <filesystem>
#include <optional>
#include <vector>

#include "engine/action.hpp"
#include "engine/history.hpp"
#include "models/ids.hpp"
#include "models/media.hpp"

namespace morvane::engine {

// Removes one pool entry, as `ProjectAction::RemoveMedia` does.
class RemoveMediaInverse final : public Inverse {
 public:
  explicit RemoveMediaInverse(models::MediaId media) : media_(media) {}
  EngineResult<InversePtr> apply(DispatchContext& context) override;
  std::string_view kind() const noexcept override { return "RemoveMediaInverse"; }

 private:
  models::MediaId media_;
};

// Puts a removed pool entry back under its own id.
class RestoreMediaInverse final : public Inverse {
 public:
  explicit RestoreMediaInverse(models::MediaSource media) : media_(std::move(media)) {}
  EngineResult<InversePtr> apply(DispatchContext& context) override;
  std::string_view kind() const noexcept override { return "RestoreMediaInverse"; }

 private:
  models::MediaSource media_;
};

// Puts a whole project and its file path back in place of the open one:
// the undo entry of applying a template, so that the project the user had
// open is never lost to it.
class RestoreProjectInverse final : public Inverse {
 public:
  RestoreProjectInverse(models::Project project, std::optional<std::filesystem::path> path)
      : project_(std::move(project)), path_(std::move(path)) {}
  EngineResult<InversePtr> apply(DispatchContext& context) override;
  std::string_view kind() const noexcept override { return "RestoreProjectInverse"; }

 private:
  models::Project project_;
  std::optional<std::filesystem::path> path_;
};

struct ImportedMedia {
  models::MediaId media;
  InversePtr inverse;  // null when an entry for the same file was answered
};

EngineResult<ImportedMedia> apply_import_media(DispatchContext& context, const std::filesystem::path& path);
EngineResult<InversePtr> apply_remove_media(DispatchContext& context, models::MediaId media);
// Reads the file and installs it; with `check_media` every pool entry's file
// must be reachable first ("media file not found: <path>").
EngineResult<void> load_project_into_engine(DispatchContext& context, const std::filesystem::path& path,
                                            bool check_media);
EngineResult<void> relink_media(DispatchContext& context, models::MediaId media, const std::filesystem::path& path);

EngineResult<void> apply_save_template(DispatchContext& context, const TemplateMeta& meta,
                                       const std::filesystem::path& path);
// Installs the filled project with no file path; the entry puts the
// previous project and path back.
EngineResult<InversePtr> apply_template(DispatchContext& context, const std::filesystem::path& path,
                                        const std::vector<TemplatePick>& picks);

}  // namespace morvane::engine
