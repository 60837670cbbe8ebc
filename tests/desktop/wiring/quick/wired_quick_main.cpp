// QML tests of the wired query, view and playback callbacks: each engine's
// globals get the program's handlers before the test file loads. No audio
// device; the strip worker's channel is held but never read.

#include <QObject>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include "desktop/wiring/wire_canvas.hpp"
#include "ui/globals/ui_globals.hpp"

Q_IMPORT_QML_PLUGIN(Morvane_GlobalsPlugin)

namespace {

class Setup : public QObject {
  Q_OBJECT

 public Q_SLOTS:
  void qmlEngineAvailable(QQmlEngine* engine) {
    auto [strip_tx, strip_rx] = morvane::channel<morvane::desktop::strips::StripWorkerMessage>();
    strip_receivers_.push_back(std::move(strip_rx));
    auto [preview_tx, preview_rx] = morvane::channel<morvane::desktop::preview_worker::PreviewCommand>();
    preview_receivers_.push_back(std::move(preview_rx));

    morvane::ui::UiGlobals& globals = morvane::ui::UiGlobals::of(engine);
    morvane::desktop::CanvasWiring wiring;
    wiring.gate = std::make_shared<morvane::desktop::ActivityGate>();
    wiring.strips = std::move(strip_tx);
    wiring.caches = &caches_;
    morvane::desktop::wire_canvas_callbacks(globals, std::move(wiring));
    morvane::desktop::wire_helper_callbacks(globals,
                                            morvane::desktop::preview_worker::PreviewWorkerHandle(preview_tx));
  }

 private:
  morvane::desktop::strips::StripCaches caches_;
  std::vector<morvane::Receiver<morvane::desktop::strips::StripWorkerMessage>> strip_receivers_;
  std::vector<morvane::Receiver<morvane::desktop::preview_worker::PreviewCommand>> preview_receivers_;
};

}  // namespace

QUICK_TEST_MAIN_WITH_SETUP(desktop_wired_queries, Setup)

#include "wired_quick_main.moc"
