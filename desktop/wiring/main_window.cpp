#include "desktop/wiring/main_window.hpp"

#include <QQmlApplicationEngine>
#include <QUrl>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Morvane_GlobalsPlugin)
Q_IMPORT_QML_PLUGIN(Morvane_ShellPlugin)

namespace morvane::desktop::app {

std::expected<std::unique_ptr<MainWindow>, std::string> MainWindow::create() {
  std::unique_ptr<MainWindow> made(new MainWindow());
  made->engine_ = std::make_unique<QQmlApplicationEngine>();
  QQmlApplicationEngine& engine = *made->engine_;
  made->globals_ = &ui::UiGlobals::of(&engine);
  engine.addImportPath(QStringLiteral("qrc:/"));

  QStringList problems;
  QObject::connect(&engine, &QQmlEngine::warnings, made.get(), [&problems](const QList<QQmlError>& warnings) {
    for (const QQmlError& warning : warnings) problems.append(warning.toString());
  });
  engine.load(QUrl(QStringLiteral("qrc:/Morvane/Shell/Main.qml")));
  QObject::disconnect(&engine, &QQmlEngine::warnings, made.get(), nullptr);

  QQuickWindow* window = nullptr;
  if (!engine.rootObjects().isEmpty()) window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
  if (window == nullptr) {
    const QString text = problems.isEmpty() ? QStringLiteral("the main window could not be created")
                                            : problems.join(QStringLiteral("; "));
    return std::unexpected(text.toStdString());
  }
  window->setFlag(Qt::FramelessWindowHint, true);  // the title bar is the UI's own
  made->window_ = window;
  made->globals_->set_root(window);
  made->globals_->set_window_adapter_factory(
      [w = QPointer<QQuickWindow>(window)]() { return std::shared_ptr<QObject>(w.data(), [](QObject*) {}); });
  return made;
}

MainWindow::~MainWindow() {
  // The window and the globals go with the engine; handlers installed on the
  // globals (and the senders they hold) go with them.
  engine_.reset();
}

}  // namespace morvane::desktop::app
