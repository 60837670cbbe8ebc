#include "desktop/wiring/wire_timeline.hpp"

#include <QColor>
#include <QPointer>
#include <QVariantMap>

#include <memory>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "core/log.hpp"
#include "desktop/wiring/globals_ref.hpp"
#include "models/project_file.hpp"
#include "ui/globals/ui_globals.hpp"

namespace morvane::desktop {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::wire_timeline";

using C = preview_worker::PreviewCommand;
using Worker = std::shared_ptr<preview_worker::PreviewWorkerHandle>;

std::vector<std::string> owned(const QStringList& ids) {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(ids.size()));
  for (const QString& id : ids) out.push_back(id.toStdString());
  return out;
}

// The planned rows of a group move: a list of records {clip_id, track_id,
// start}, in order; a row without a clip id takes the id at its index.
std::vector<preview_worker::ClipMove> group_moves(const QStringList& ids, const QVariant& rows) {
  std::vector<preview_worker::ClipMove> out;
  const QVariantList list = rows.toList();
  out.reserve(static_cast<std::size_t>(list.size()));
  for (qsizetype i = 0; i < list.size(); ++i) {
    const QVariantMap row = list[i].toMap();
    QString clip = row.value(QStringLiteral("clip_id")).toString();
    if (clip.isEmpty() && i < ids.size()) clip = ids[i];
    out.push_back({clip.toStdString(), row.value(QStringLiteral("track_id")).toString().toStdString(),
                   row.value(QStringLiteral("start")).toLongLong()});
  }
  return out;
}

void install_clip_handlers(ui::EditorState& editor, const Worker& worker) {
  editor.on_move_clip([worker](const QString& clip, const QString& track, int tick, int row, bool insert) {
    (void)worker->send(C{C::MoveClip{clip.toStdString(), track.toStdString(), row, tick, insert, track.isEmpty()}});
  });
  editor.on_move_clip_group([worker](const QStringList& ids, const QVariant& rows) {
    (void)worker->send(C{C::MoveClipGroup{group_moves(ids, rows)}});
  });
  editor.on_set_link_mode([worker](bool on) { (void)worker->send(C{C::SetLinkMode{on}}); });
  // The two numbers are the clip's new start and its new length.
  editor.on_trim_clip([worker](const QString& clip, int start, int length) {
    (void)worker->send(C{C::TrimClip{clip.toStdString(), start, length}});
  });
  editor.on_delete_clips([worker](const QStringList& ids) { (void)worker->send(C{C::DeleteClips{owned(ids)}}); });
  editor.on_ripple_delete_clips(
      [worker](const QStringList& ids) { (void)worker->send(C{C::RippleDeleteClips{owned(ids)}}); });
  editor.on_reverse_clip([worker](const QString& clip) { (void)worker->send(C{C::ReverseClip{clip.toStdString()}}); });
  editor.on_extract_audio(
      [worker](const QString& clip) { (void)worker->send(C{C::ExtractAudio{clip.toStdString()}}); });
  editor.on_split_clip(
      [worker](const QString& clip, int tick) { (void)worker->send(C{C::SplitClip{clip.toStdString(), tick}}); });
}

void install_marker_handlers(ui::TimelineState& timeline, const Worker& worker) {
  timeline.on_add_marker([worker](int tick, const QString& name, const QString& colour) {
    (void)worker->send(C{C::AddMarker{name.toStdString(), colour.toStdString(), tick}});
  });
  timeline.on_remove_marker(
      [worker](const QString& marker) { (void)worker->send(C{C::RemoveMarker{marker.toStdString()}}); });
  timeline.on_set_marker([worker](const QString& marker, int tick, const QString& name, const QString& colour) {
    (void)worker->send(C{C::SetMarker{marker.toStdString(), name.toStdString(), colour.toStdString(), tick}});
  });
}

void install_edit_handlers(ui::EditorState& editor, const Worker& worker) {
  editor.on_copy_clips([worker](const QStringList& ids) { (void)worker->send(C{C::CopyClips{owned(ids)}}); });
  editor.on_paste([worker](int tick) { (void)worker->send(C{C::Paste{tick}}); });
  editor.on_duplicate_clips(
      [worker](const QStringList& ids) { (void)worker->send(C{C::DuplicateClips{owned(ids)}}); });
  editor.on_unlink_clips([worker](const QStringList& ids) { (void)worker->send(C{C::UnlinkClips{owned(ids)}}); });
}

void install_track_handlers(ui::EditorState& editor, const Worker& worker) {
  editor.on_set_track_flag([worker](const QString& track, const QString& name, bool value) {
    const std::string text = name.toStdString();
    const auto flag = track_flag_named(text);
    if (!flag) {
      log::error(kLogTarget, "ignoring unknown track flag", log::kv("flag", text));
      return;
    }
    (void)worker->send(C{C::SetTrackFlag{track.toStdString(), *flag, value}});
  });
  editor.on_remove_track(
      [worker](const QString& track) { (void)worker->send(C{C::RemoveTrack{track.toStdString()}}); });
  editor.on_move_track(
      [worker](const QString& track, int index) { (void)worker->send(C{C::MoveTrack{track.toStdString(), index}}); });
  // The name as typed: a track may be renamed to nothing.
  editor.on_set_track_name([worker](const QString& track, const QString& name) {
    (void)worker->send(C{C::SetTrackName{track.toStdString(), name.toStdString()}});
  });
}

void install_project_handlers(ui::EditorState& editor, const Worker& worker, const GlobalsRef& ref,
                              const std::shared_ptr<const TimelineServices>& services) {
  editor.on_save_project([worker] { (void)worker->send(C{C::SaveProject{std::nullopt}}); });
  editor.on_open_project_file([services] {
    if (services->switch_session) services->switch_session(session::PickProject{});
  });
  editor.on_new_project([services] {
    if (services->switch_session) services->switch_session(session::NewProject{});
  });
  editor.on_open_project([services](const QString& path) {
    if (services->switch_session) services->switch_session(session::OpenProject{path.toStdString()});
  });
  editor.on_delete_project([services, ref](const QString& draft) {
    if (services->delete_draft) services->delete_draft(std::filesystem::path(draft.toStdString()));
    if (ref.upgrade() != nullptr && services->refresh_drafts) services->refresh_drafts();
  });
  editor.on_rename_project([worker](const QString& name) {
    std::string trimmed = trimmed_name(name);
    if (trimmed.empty()) return;
    (void)worker->send(C{C::RenameProject{std::move(trimmed)}});
  });
}

void install_export_handlers(ui::ExportState& state, const Worker& worker, const GlobalsRef& ref,
                             const std::shared_ptr<const TimelineServices>& services) {
  state.on_browse([ref, services] {
    ui::UiGlobals* globals = ref.upgrade();
    if (globals == nullptr) return;
    const std::string destination = globals->export_state().destination().toStdString();
    if (!services->start_export_dialog) {
      log::error(kLogTarget, "failed to open export dialog: no dialog service");
      return;
    }
    if (auto started = services->start_export_dialog(destination); !started) {
      log::error(kLogTarget, "failed to open export dialog: " + started.error());
    }
  });
  state.on_start([worker](const QString& destination, int resolution, int frame_rate) {
    C::Export command{std::filesystem::path(destination.toStdString()), std::nullopt, std::nullopt};
    if (resolution > 0) command.height = static_cast<std::uint32_t>(resolution);
    if (frame_rate > 0) command.frame_rate = models::Rational{frame_rate, 1};
    (void)worker->send(C{std::move(command)});
  });
  state.on_cancel([worker] { (void)worker->send(C{C::CancelExport{}}); });
  state.on_reveal([ref, services] {
    ui::UiGlobals* globals = ref.upgrade();
    if (globals == nullptr) return;
    const std::string path = globals->export_state().destination().toStdString();
    auto opened = services->open_external ? services->open_external(path)
                                          : std::expected<void, std::string>(std::unexpected("no file browser"));
    if (!opened) log::error(kLogTarget, "failed to reveal export output", log::kv("error", opened.error()));
  });
}

}  // namespace

std::optional<preview_worker::TrackFlag> track_flag_named(std::string_view name) noexcept {
  using preview_worker::TrackFlag;
  if (name == "enabled") return TrackFlag::Enabled;
  if (name == "muted") return TrackFlag::Muted;
  if (name == "locked") return TrackFlag::Locked;
  if (name == "duck-source") return TrackFlag::DuckSource;
  return std::nullopt;
}

std::string trimmed_name(const QString& name) {
  qsizetype first = 0;
  qsizetype end = name.size();
  while (first < end && name.at(first).isSpace()) ++first;
  while (end > first && name.at(end - 1).isSpace()) --end;
  return name.sliced(first, end - first).toStdString();
}

void wire_timeline_callbacks(ui::UiGlobals& globals, const preview_worker::PreviewWorkerHandle& preview,
                             TimelineServices services) {
  const auto worker = std::make_shared<preview_worker::PreviewWorkerHandle>(preview);
  const auto shared = std::make_shared<const TimelineServices>(std::move(services));
  const GlobalsRef ref(globals);
  ui::EditorState& editor = globals.editor();

  install_clip_handlers(editor, worker);
  install_marker_handlers(globals.timeline(), worker);
  install_edit_handlers(editor, worker);
  install_track_handlers(editor, worker);
  globals.canvas_settings().on_apply([worker](int preset, const QColor& background) {
    const QColor rgb = background.toRgb();
    (void)worker->send(C{C::SetCanvasSettings{
        preset, {static_cast<std::uint8_t>(rgb.red()), static_cast<std::uint8_t>(rgb.green()),
                 static_cast<std::uint8_t>(rgb.blue())}}});
  });
  install_project_handlers(editor, worker, ref, shared);
  install_export_handlers(globals.export_state(), worker, ref, shared);

  globals.export_state().set_destination(QString::fromStdString(shared->default_export_path));
  if (shared->refresh_drafts) shared->refresh_drafts();
}

}  // namespace morvane::desktop
