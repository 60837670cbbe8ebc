// Playback sound on a 20-track project: the time to mix one block (1024
// stereo frames), with and without a fresh project copy every simulated
// second, and ten simulated minutes of playback through the mix thread and a
// fake device whose clock runs faster than real time, counting underruns.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include "desktop/audio/audio_output.hpp"
#include "tests/desktop/audio/fake_host.hpp"
#include "tests/render/audio_fixtures.hpp"

namespace morvane::desktop::audio {
namespace {

constexpr int kTracks = 20;
constexpr std::int64_t kClipSeconds = 2;
constexpr std::int64_t kMinutes = 10;
constexpr std::int64_t kBlocksPerSecond = 48000 / 1024;  // a snapshot about every simulated second

// Twenty audio tracks, each filled for ten minutes with two-second clips of
// its own file.
struct TwentyTracks {
  TwentyTracks() : mix({30, 1}) {
    dir = std::filesystem::temp_directory_path() / "morvane-audio-mixer-bench";
    std::filesystem::create_directories(dir);
    for (int t = 0; t < kTracks; ++t) {
      const auto wav = dir / ("track" + std::to_string(t) + ".wav");
      render::testing::write_wav(wav, kClipSeconds * 48000,
                                 [t](std::int64_t j) { return render::testing::ramp_left(j + t) / kTracks; });
      const auto track = mix.add_track(models::TrackKind::Audio);
      const auto media = mix.add_media(wav);
      for (std::int64_t start = 0; start < kMinutes * 60 * 30; start += kClipSeconds * 30)
        mix.add_clip(track, media, start, kClipSeconds * 30);
    }
  }
  ~TwentyTracks() { std::filesystem::remove_all(dir); }
  std::unique_ptr<models::Project> copy() const { return std::make_unique<models::Project>(mix.project.clone()); }

  std::filesystem::path dir;
  render::testing::MixProject mix;
};

const TwentyTracks& project() {
  static const TwentyTracks p;
  return p;
}

void BM_MixBlock20Tracks(benchmark::State& state) {
  const bool snapshots = state.range(0) != 0;
  AudioMixer mixer;
  mixer.handle({MixerCommand::Snapshot{project().copy()}});
  mixer.handle({MixerCommand::Play{0, 1}});
  mixer.refresh_plan();
  AudioBlock block;
  std::int64_t blocks = 0;
  std::chrono::steady_clock::duration slowest{};
  for (auto _ : state) {
    if (snapshots && blocks % kBlocksPerSecond == 0) {
      state.PauseTiming();
      auto copy = project().copy();  // the worker's copy, made on its own thread
      state.ResumeTiming();
      const auto t0 = std::chrono::steady_clock::now();
      mixer.handle({MixerCommand::Snapshot{std::move(copy)}});
      mixer.refresh_plan();
      mixer.mix_next(block);
      slowest = std::max(slowest, std::chrono::steady_clock::now() - t0);
    } else {
      mixer.mix_next(block);
    }
    benchmark::DoNotOptimize(block.samples.data());
    ++blocks;
  }
  state.counters["blocks"] = static_cast<double>(blocks);
  // The block right after a fresh copy: rebuild, reopen and seek every source.
  state.counters["after_snapshot_us"] = std::chrono::duration<double, std::micro>(slowest).count();
}
BENCHMARK(BM_MixBlock20Tracks)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Ten simulated minutes; the device asks for 1024 frames every 21.3 ms of
// simulated time, paced `speedup` times faster than real time: 1 is the
// device's own pace (ten real minutes); 4 is a quicker look that needs a
// release build to keep up. A feeder thread stands in for the preview worker
// and sends a fresh copy every simulated second.
void BM_PlaybackTenMinutes(benchmark::State& state) {
  const auto speedup = state.range(0);
  const auto period = std::chrono::microseconds(1'000'000 * 1024 / 48000 / speedup);
  std::uint64_t underruns = 0;
  for (auto _ : state) {
    testing::FakeHost host(testing::float_device(2));
    AudioOutput output = start_audio_output(host);
    (void)output.mixer->send({MixerCommand::Snapshot{project().copy()}});
    const auto generation = ++output.playback->generation;
    output.playback->playing = true;
    (void)output.mixer->send({MixerCommand::Play{0, static_cast<std::uint64_t>(generation)}});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the first blocks queue up
    output.playback->underruns = 0;

    std::atomic<std::int64_t> advanced{0};
    std::atomic<bool> done{false};
    std::thread feeder([&, mixer = *output.mixer]() mutable {
      std::int64_t sent = 0;
      while (!done) {
        if (advanced / kBlocksPerSecond > sent) {
          (void)mixer.send({MixerCommand::Snapshot{project().copy()}});
          ++sent;
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
    });
    auto next = std::chrono::steady_clock::now();
    const std::int64_t buffers = kMinutes * 60 * 48000 / 1024;
    for (std::int64_t i = 0; i < buffers; ++i) {
      next = std::max(next + period, std::chrono::steady_clock::now() - period);
      std::this_thread::sleep_until(next);
      (void)host.clock->advance(1024);
      ++advanced;
    }
    done = true;
    feeder.join();
    underruns = output.playback->underruns;
  }
  state.counters["underruns"] = static_cast<double>(underruns);
}
BENCHMARK(BM_PlaybackTenMinutes)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace morvane::desktop::audio
