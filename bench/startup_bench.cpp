// The whole start-up sequence in this process (the program's GPU renderer,
// no audio device, offscreen), timed three ways: from the call until the
// window is shown and its event loop runs; from the call until the preview
// worker's first frame has reached `PreviewState.frame`; and from the
// window's close (on the launch screen, at the first frame) until
// `run_application` returns with every thread of the program joined, when
// the process could exit. Each iteration is one run; the goal is under 2 s
// for the window and for the quit.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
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

using Clock = std::chrono::steady_clock;

// The moments of one run: the call, the window shown with its loop running,
// the first frame shown (the close is asked for then), and the return.
struct RunTimes {
  Clock::time_point start;
  Clock::time_point shown;
  Clock::time_point first_frame;
  Clock::time_point returned;
};

// One run of the program's start-up that closes the window at its first frame.
std::optional<RunTimes> run_once() {
  StartupOptions options;
  options.install_logging = false;
  options.wire.open_audio = false;
  options.wire.start_account = false;
  RunTimes times;
  times.start = Clock::now();
  options.on_running = [&](MainWindow& window, EngineWiring&) {
    times.shown = Clock::now();  // posted behind `show`: the loop runs with the window shown
    auto* timer = new QTimer(window.window());
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
      if (window.globals().preview().frame().isNull()) return;
      times.first_frame = Clock::now();
      timer->stop();
      window.globals().window_chrome().close();  // on the launch screen: quits
    });
    timer->start(1);
  };
  if (run_application(std::move(options)) != 0) return std::nullopt;
  times.returned = Clock::now();
  return times;
}

template <class Span>
void time_runs(benchmark::State& state, Span span) {
  bench_app();
  for (auto _ : state) {
    const std::optional<RunTimes> times = run_once();
    if (!times) {
      state.SkipWithError("start-up failed");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(span(*times)).count());
  }
}

void BM_StartupToWindowShown(benchmark::State& state) {
  time_runs(state, [](const RunTimes& t) { return t.shown - t.start; });
}
BENCHMARK(BM_StartupToWindowShown)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

void BM_StartupToFirstFrame(benchmark::State& state) {
  time_runs(state, [](const RunTimes& t) { return t.first_frame - t.start; });
}
BENCHMARK(BM_StartupToFirstFrame)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

void BM_CloseToEveryThreadJoined(benchmark::State& state) {
  time_runs(state, [](const RunTimes& t) { return t.returned - t.first_frame; });
}
BENCHMARK(BM_CloseToEveryThreadJoined)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
