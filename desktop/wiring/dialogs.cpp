#include "desktop/wiring/dialogs.hpp"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>

#include <system_error>
#include <utility>

#include "core/log.hpp"
#include "core/text_cut.hpp"
#include "desktop/wiring/cache_ui.hpp"

namespace morvane::desktop {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::wiring::dialogs";

using C = preview_worker::PreviewCommand;

QString qtext(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::filesystem::path local_path(const QUrl& url) {
  return std::filesystem::path(url.toLocalFile().toStdString());
}

QStringList name_filters(const std::vector<FileFilter>& filters) {
  QStringList out;
  for (const FileFilter& filter : filters) {
    QStringList patterns;
    for (const std::string& extension : filter.extensions) patterns.append(QStringLiteral("*.") + qtext(extension));
    out.append(qtext(filter.label) + QStringLiteral(" (") + patterns.join(u' ') + QStringLiteral(")"));
  }
  return out;
}

// The toolkit's dialogs, made from a small component for each request and
// destroyed once answered.
class WindowDialogProvider final : public DialogProvider {
 public:
  explicit WindowDialogProvider(app::WindowRef ref) : ref_(std::move(ref)) {}

  std::expected<void, std::string> open(DialogRequest request, DialogAnswer answer) override {
    app::MainWindow* main = ref_.upgrade();
    if (main == nullptr || main->window() == nullptr) return std::unexpected(std::string("the window is gone"));
    QQmlEngine* engine = qmlEngine(main->window());
    if (engine == nullptr) return std::unexpected(std::string("the window has no QML engine"));
    const bool folder = request.kind == DialogRequest::Kind::Folder;
    QQmlComponent component(engine);
    component.setData(folder ? QByteArrayLiteral("import QtQuick.Dialogs\nFolderDialog {}\n")
                             : QByteArrayLiteral("import QtQuick.Dialogs\nFileDialog {}\n"),
                      QUrl());
    QObject* dialog = component.create();
    if (dialog == nullptr) return std::unexpected(component.errorString().trimmed().toStdString());
    dialog->setParent(main->window());
    dialog->setProperty("parentWindow", QVariant::fromValue(main->window()));
    if (!request.title.empty()) dialog->setProperty("title", qtext(request.title));
    if (folder) {
      if (request.folder) dialog->setProperty("currentFolder", QUrl::fromLocalFile(qtext(request.folder->string())));
    } else {
      // FileDialog.OpenFile = 0, OpenFiles = 1, SaveFile = 2.
      const int mode = request.kind == DialogRequest::Kind::OpenFiles ? 1
                       : request.kind == DialogRequest::Kind::SaveFile ? 2
                                                                       : 0;
      dialog->setProperty("fileMode", mode);
      if (!request.filters.empty()) dialog->setProperty("nameFilters", name_filters(request.filters));
      if (request.folder) dialog->setProperty("currentFolder", QUrl::fromLocalFile(qtext(request.folder->string())));
      if (!request.file_name.empty()) {
        const std::filesystem::path base = request.folder.value_or(std::filesystem::path());
        dialog->setProperty("selectedFile", QUrl::fromLocalFile(qtext((base / request.file_name).string())));
      }
    }
    // The dialog's signals reach the answer through two sentinels whose
    // deletion each signal requests; the first to go answers, once.
    auto state = std::make_shared<Pending>(Pending{std::move(answer), false});
    QPointer<QObject> alive(dialog);
    const bool many = request.kind == DialogRequest::Kind::OpenFiles;
    auto* on_accept = new QObject(dialog);
    auto* on_reject = new QObject(dialog);
    QObject::connect(dialog, SIGNAL(accepted()), on_accept, SLOT(deleteLater()));
    QObject::connect(dialog, SIGNAL(rejected()), on_reject, SLOT(deleteLater()));
    QObject::connect(on_accept, &QObject::destroyed, [state, alive, folder, many] {
      if (state->answered) return;
      state->answered = true;
      std::vector<std::filesystem::path> chosen;
      if (alive) {
        if (folder) {
          chosen.push_back(local_path(alive->property("selectedFolder").toUrl()));
        } else if (many) {
          for (const QUrl& url : alive->property("selectedFiles").value<QList<QUrl>>()) chosen.push_back(local_path(url));
        } else {
          chosen.push_back(local_path(alive->property("selectedFile").toUrl()));
        }
        alive->deleteLater();
      }
      state->answer(std::move(chosen));
    });
    QObject::connect(on_reject, &QObject::destroyed, [state, alive] {
      if (state->answered) return;
      state->answered = true;
      if (alive) alive->deleteLater();
      state->answer({});
    });
    QMetaObject::invokeMethod(dialog, "open");
    return {};
  }

 private:
  struct Pending {
    DialogAnswer answer;
    bool answered = false;
  };
  app::WindowRef ref_;
};

}  // namespace

std::shared_ptr<DialogProvider> make_window_dialog_provider(const app::WindowRef& ref) {
  return std::make_shared<WindowDialogProvider>(ref);
}

std::vector<FileFilter> media_filters() {
  return {
      {"Media", {"mp4", "mov", "mkv", "webm", "m4v", "mp3", "wav", "m4a", "aac", "flac", "ogg", "png", "jpg", "jpeg",
                 "webp"}},
      {"Video", {"mp4", "mov", "mkv", "webm", "m4v"}},
      {"Audio", {"mp3", "wav", "m4a", "aac", "flac", "ogg"}},
      {"Images", {"png", "jpg", "jpeg", "webp"}},
  };
}

DialogRequest export_destination_request(const std::filesystem::path& current) {
  DialogRequest request{DialogRequest::Kind::SaveFile, {}, {{"MP4 video", {"mp4"}}}, std::nullopt, "untitled.mp4"};
  const std::filesystem::path parent = current.parent_path();
  std::error_code error;
  if (!parent.empty() && std::filesystem::is_directory(parent, error)) request.folder = parent;
  if (current.has_filename()) request.file_name = QString::fromStdString(current.filename().string()).toStdString();
  return request;
}

DialogStart import_media_dialog(DialogProvider& dialogs, preview_worker::PreviewWorkerHandle preview) {
  return dialogs.open({DialogRequest::Kind::OpenFiles, {}, media_filters(), std::nullopt, {}},
                      [preview](std::vector<std::filesystem::path> chosen) mutable {
                        for (std::filesystem::path& path : chosen) (void)preview.send(C::ImportMedia{std::move(path)});
                      });
}

DialogStart relink_media_dialog(DialogProvider& dialogs, preview_worker::PreviewWorkerHandle preview,
                                std::string media) {
  return dialogs.open({DialogRequest::Kind::OpenFile, {}, media_filters(), std::nullopt, {}},
                      [preview, media = std::move(media)](std::vector<std::filesystem::path> chosen) mutable {
                        if (chosen.empty()) return;
                        (void)preview.send(C::RelinkMedia{media, std::move(chosen.front())});
                      });
}

DialogStart relink_folder_dialog(DialogProvider& dialogs, preview_worker::PreviewWorkerHandle preview) {
  return dialogs.open({DialogRequest::Kind::Folder, {}, {}, std::nullopt, {}},
                      [preview](std::vector<std::filesystem::path> chosen) mutable {
                        if (chosen.empty()) return;
                        (void)preview.send(C::RelinkFolder{std::move(chosen.front())});
                      });
}

DialogStart export_destination_dialog(DialogProvider& dialogs, const app::WindowRef& ref) {
  app::MainWindow* main = ref.upgrade();
  const std::filesystem::path current =
      main != nullptr ? std::filesystem::path(main->globals().export_state().destination().toStdString())
                      : std::filesystem::path();
  return dialogs.open(export_destination_request(current), [ref](std::vector<std::filesystem::path> chosen) {
    if (chosen.empty()) return;
    if (app::MainWindow* window = ref.upgrade())
      window->globals().export_state().set_destination(QString::fromStdString(chosen.front().string()));
  });
}

DialogStart open_project_dialog(DialogProvider& dialogs, preview_worker::PreviewWorkerHandle preview,
                                OpenProjectHooks hooks) {
  return dialogs.open({DialogRequest::Kind::OpenFile, {}, {{"Morvane project", {"morvane"}}}, std::nullopt, {}},
                      [preview, hooks = std::move(hooks)](std::vector<std::filesystem::path> chosen) mutable {
                        if (chosen.empty() || !hooks.import_as_draft) return;
                        auto draft = hooks.import_as_draft(chosen.front());
                        if (!draft) {
                          log::error(kLogTarget,
                                     "couldn't import " + chosen.front().string() + ": " + draft.error());
                          return;
                        }
                        if (hooks.protect_downloads) hooks.protect_downloads(*draft);
                        (void)preview.send(C::SaveProject{std::nullopt});
                        (void)preview.send(C::OpenProject{std::move(*draft)});
                      });
}

DialogStart cache_move_dialog(DialogProvider& dialogs, const app::WindowRef& ref, CacheMoveTask task) {
  DialogRequest request{DialogRequest::Kind::Folder, "Choose a parent folder for " + task.display_name, {},
                        std::nullopt, {}};
  std::error_code error;
  if (task.current_folder && std::filesystem::is_directory(*task.current_folder, error))
    request.folder = task.current_folder;
  return dialogs.open(std::move(request), [ref, task = std::move(task)](std::vector<std::filesystem::path> chosen) {
    if (!task.counter || task.counter->load() != task.ticket) return;  // a newer cache operation started
    if (ref.upgrade() == nullptr) return;
    const auto finish = [&task](std::string error) {
      if (task.finish) task.finish(std::move(error));
    };
    if (chosen.empty()) return finish(std::string());
    if (!task.folder_name || !task.relocate)
      return finish(truncate_chars("cache target is not relocatable", cache_ui::status_text_chars));
    if (auto started = task.relocate(chosen.front() / *task.folder_name); !started) {
      log::error(kLogTarget, "cache relocation worker could not start",
                 log::kv("error", started.error()));
      finish("Cache move could not start.");
    }
  });
}

DialogStart template_media_dialog(DialogProvider& dialogs, templates::TemplatePickTask task,
                                  std::function<void()> finished) {
  FileFilter media{"Media", {}};
  for (std::string_view extension : templates::template_pick_extensions()) media.extensions.emplace_back(extension);
  DialogRequest request{DialogRequest::Kind::OpenFiles, templates::template_pick_title(task.slot_count),
                        {std::move(media)}, std::nullopt, {}};
  return dialogs.open(std::move(request), [task = std::move(task), finished = std::move(finished)](
                                               std::vector<std::filesystem::path> chosen) {
    std::optional<std::vector<std::filesystem::path>> picked;
    if (!chosen.empty()) picked = std::move(chosen);
    templates::finish_template_pick(task, std::move(picked));
    if (finished) finished();
  });
}

}  // namespace morvane::desktop
