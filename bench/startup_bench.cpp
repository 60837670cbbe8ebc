// Start-up to the first shown frame: the whole start-up sequence in this
// process (the program's GPU renderer, no audio device, offscreen), timed
// from the call until the preview worker's first frame has reached
// `PreviewState.frame`; the window then closes.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "desktop/wiring/startup.hpp"

namespace {

using namespace morvane::desktop::app;

QGuiApplication& bench_app() {
  static QGuiApplication* app = [] {
    std::string home = (std::filesystem::temp_directory_path() / "morvane-bench-XXXXXX").string();
    if (::mkdtemp(home.data()) == nullptr) std::abort();
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "morvane_bench_startup";
    static char* argv[] = {name, nullptr};
    return new QGuiApplication(argc, argv);
  }();
  return *app;
}

void BM_StartupToFirstFrame(benchmark::State& state) {
  bench_app();
  for (auto _ : state) {
    StartupOptions options;
    options.install_logging = false;
    options.wire.open_audio = false;
    options.wire.start_account = false;
    std::chrono::steady_clock::duration elapsed{};
    const auto start = std::chrono::steady_clock::now();
    options.on_running = [&](MainWindow& window, EngineWiring&) {
      auto* timer = new QTimer(window.window());
      QObject::connect(timer, &QTimer::timeout, [&, timer] {
        if (window.globals().preview().frame().isNull()) return;
        elapsed = std::chrono::steady_clock::now() - start;
        timer->stop();
        window.globals().window_chrome().close();
      });
      timer->start(1);
    };
    if (run_application(std::move(options)) != 0) {
      state.SkipWithError("start-up failed");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
  }
}
BENCHMARK(BM_StartupToFirstFrame)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
