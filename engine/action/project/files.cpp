#include "engine/action/project/files.hpp"

#include <cassert>

#include "core/error.hpp"
#include "engine/import.hpp"
#include "models/media_pool_edit.hpp"
#include "models/project_file.hpp"
#include "models/template.hpp"

namespace morvane::engine {

EngineResult<InversePtr> RemoveMediaInverse::apply(DispatchContext& context) {
  return apply_remove_media(context, media_);
}

EngineResult<InversePtr> RestoreMediaInverse::apply(DispatchContext& context) {
  const models::MediaId id = MORVANE_TRY(context.project.insert_media(std::move(media_)));
  return make_inverse<RemoveMediaInverse>(id);
}

EngineResult<ImportedMedia> apply_import_media(DispatchContext& context, const std::filesystem::path& path) {
  if (auto known = models::find_media_by_path(context.project, path)) return ImportedMedia{*known, nullptr};
  const std::filesystem::path canonical = MORVANE_TRY(canonical_media_path(path));
  models::MediaSource source = MORVANE_TRY(probe_import(context.prober, canonical));
  const models::MediaId id = MORVANE_TRY(context.project.insert_media(std::move(source)));
  return ImportedMedia{id, make_inverse<RemoveMediaInverse>(id)};
}

EngineResult<InversePtr> apply_remove_media(DispatchContext& context, models::MediaId media) {
  models::MediaSource removed = MORVANE_TRY(models::remove_media(context.project, media));
  return make_inverse<RestoreMediaInverse>(std::move(removed));
}

EngineResult<void> load_project_into_engine(DispatchContext& context, const std::filesystem::path& path,
                                            bool check_media) {
  models::Project loaded = MORVANE_TRY(models::load_project(path));
  if (check_media)
    for (const auto& [id, entry] : loaded.media_pool)
      if (!media_file_reachable(entry.path)) return std::unexpected(EngineError::MediaNotFound{entry.path.string()});
  context.project = std::move(loaded);
  context.project_path = path;
  history_clear(context.history);
  return {};
}

EngineResult<void> relink_media(DispatchContext& context, models::MediaId media, const std::filesystem::path& path) {
  if (context.project.media(media) == nullptr)
    return std::unexpected(models::ModelError{models::ModelError::UnknownMedia{media}});
  const std::filesystem::path canonical = MORVANE_TRY(canonical_media_path(path));
  models::MediaSource probed = MORVANE_TRY(probe_import(context.prober, canonical));
  auto entry = context.project.media_pool.find(media);
  assert(entry != context.project.media_pool.end() && "entry checked above; nothing removes it in between");
  probed.id = media;
  entry->second = std::move(probed);
  return {};
}

EngineResult<void> apply_save_template(DispatchContext& context, const TemplateMeta& meta,
                                       const std::filesystem::path& path) {
  const models::Template made = models::Template::from_project(context.project.clone(), meta);
  auto written = made.to_json(path, *context.file_ops);
  if (!written) return std::unexpected(EngineError::Io{std::move(written).error()});
  return {};
}

EngineResult<InversePtr> RestoreProjectInverse::apply(DispatchContext& context) {
  std::swap(context.project, project_);
  std::swap(context.project_path, path_);
  return make_inverse<RestoreProjectInverse>(std::move(project_), std::move(path_));
}

EngineResult<InversePtr> apply_template(DispatchContext& context, const std::filesystem::path& path,
                                        const std::vector<TemplatePick>& picks) {
  const models::Template loaded = MORVANE_TRY(models::load_template(path));
  std::vector<models::SlotPick> probed;
  probed.reserve(picks.size());
  for (const TemplatePick& pick : picks) {
    const std::filesystem::path canonical = MORVANE_TRY(canonical_media_path(pick.path));
    probed.push_back(models::SlotPick{pick.start, MORVANE_TRY(probe_import(context.prober, canonical))});
  }
  models::Project filled = MORVANE_TRY(loaded.fill_slots(probed));
  RestoreProjectInverse install(std::move(filled), std::nullopt);
  return install.apply(context);
}

}  // namespace morvane::engine
