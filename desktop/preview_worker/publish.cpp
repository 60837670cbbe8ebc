#include "desktop/preview_worker/publish.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <expected>
#include <utility>
#include <vector>

#include "core/log.hpp"
#include "core/utf8.hpp"
#include "desktop/timeline/view_text.hpp"

namespace morvane::desktop::preview_worker {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::preview_worker::publish";

std::string lossy_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

std::expected<void, EventLoopError> post_to_ui(const PublicationContext& ctx, UiClosure closure) {
  if (!ctx.poster) return std::unexpected(EventLoopError{"no UI event loop"});
  return ctx.poster->post(std::move(closure));
}

bool file_can_be_queried(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

std::string file_stem_text(const std::filesystem::path& path) {
  const std::string name = lossy_text(path.filename());
  if (name == "..") return name;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

ProjectProjection build_projection(engine::Engine& engine) {
  ProjectProjection out;
  const models::Timeline& timeline = engine.project.timeline;
  std::vector<models::Clip> generated;
  for (const models::TrackId id : timeline.order) {
    const models::Track* track = timeline.track(id);
    if (track == nullptr) continue;
    for (const auto& [clip_id, clip] : track->clips_iter()) {
      if (clip.content.is<models::ClipSource::Generated>()) generated.push_back(clip);
    }
  }
  for (const models::Clip& clip : generated) {
    auto image = engine.render_generated_clip(clip, clip.timeline.start.value);
    if (!image) continue;
    out.generated_sizes.insert_or_assign(
        clip.id, timeline::ContentSize{static_cast<std::int32_t>(std::min<std::uint32_t>(image->width, INT32_MAX)),
                                       static_cast<std::int32_t>(std::min<std::uint32_t>(image->height, INT32_MAX))});
  }
  for (const auto& [id, media] : engine.project.media_iter()) {
    if (!file_can_be_queried(media.path)) out.missing_media.insert(id);
  }
  out.project = engine.project.clone();
  out.can_undo = !engine.history.undo.empty();
  out.can_redo = !engine.history.redo.empty();
  out.unsaved = engine.revision != engine.saved_revision;
  out.has_file = engine.project_path.has_value();
  if (engine.project_path) {
    out.file_stem = file_stem_text(*engine.project_path);
    out.file_path = lossy_text(*engine.project_path);
  }
  return out;
}

void apply_projection(ProjectProjection projection) {
  auto editor = projection.editor.upgrade();
  if (!editor) return;
  editor->project_view = timeline::apply_project_projection(projection.project, projection.generated_sizes,
                                                            projection.missing_media, editor->thumbnails);
  editor->missing_media_count = static_cast<std::int32_t>(std::min<std::size_t>(projection.missing_media.size(), INT32_MAX));
  editor->can_undo = projection.can_undo;
  editor->can_redo = projection.can_redo;
  editor->projection_epoch = bump_epoch(editor->projection_epoch);
  editor->has_unsaved_changes = projection.unsaved;
  editor->has_project_file = projection.has_file;
  editor->project_file_stem = std::move(projection.file_stem);
  editor->project_file_path = std::move(projection.file_path);
}

void send_audio_snapshot(const std::optional<Sender<MixerCommand>>& audio, models::Project copy) {
  if (!audio) return;
  (void)audio->send(MixerCommand{MixerCommand::Snapshot{std::make_unique<models::Project>(std::move(copy))}});
}

void publish_projection(engine::Engine& engine, const PublicationContext& ctx) {
  ProjectProjection projection = build_projection(engine);
  projection.editor = ctx.editor;
  send_audio_snapshot(ctx.audio, engine.project.clone());
  auto posted = post_to_ui(ctx, [p = std::move(projection)]() mutable { apply_projection(std::move(p)); });
  if (!posted) log::error(kLogTarget, "failed to publish project projection to UI: " + posted.error().message());
}

void publish_session_reset(const PublicationContext& ctx) {
  auto posted = post_to_ui(ctx, [editor = ctx.editor] {
    if (auto state = editor.upgrade()) state->session_epoch = bump_epoch(state->session_epoch);
  });
  if (!posted) log::error(kLogTarget, "failed to bump session epoch: " + posted.error().message());
}

void publish_session_error(const PublicationContext& ctx, std::string message) {
  auto posted = post_to_ui(ctx, [editor = ctx.editor, m = std::move(message)]() mutable {
    if (auto state = editor.upgrade()) state->session_error = std::move(m);
  });
  if (!posted) log::error(kLogTarget, "failed to publish session error: " + posted.error().message());
}

}  // namespace morvane::desktop::preview_worker
