#include "desktop/audio/audio_output.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "desktop/audio/portaudio_host.hpp"
#include "tests/desktop/audio/fake_host.hpp"
#include "tests/render/audio_fixtures.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"

namespace morvane::desktop::audio {
namespace {

using morvane::testing::captured_logs;
using render::testing::MixProject;
using render::testing::ramp_left;
using testing::DeviceClock;
using testing::FakeDeviceSpec;
using testing::FakeHost;
using testing::float_device;
using testing::SupportedRange;

// Waits (up to ten seconds) for a condition another thread makes true.
bool eventually(const std::function<bool()>& ready) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A 30/1 project with three seconds of the ramp on one audio track.
struct RampProject {
  explicit RampProject(const std::filesystem::path& wav, models::Rational rate = {30, 1}) : mix(rate) {
    render::testing::write_wav(wav, 3 * 48000, ramp_left);
    mix.add_clip(mix.add_track(models::TrackKind::Audio), mix.add_media(wav), 0, 3 * rate.num / rate.den);
  }
  std::unique_ptr<models::Project> copy() const { return std::make_unique<models::Project>(mix.project.clone()); }
  MixProject mix;
};

MixerCommand snapshot(models::Rational rate) {
  return {MixerCommand::Snapshot{std::make_unique<models::Project>(models::Project::make("p", rate.num, rate.den))}};
}

TEST(StartAudioOutput, ChoosesA48kFloatConfigurationOrFallsBackToWallTime) {
  struct Case {
    const char* why;
    std::optional<FakeDeviceSpec> device;
    std::uint32_t rate;
    std::uint16_t channels;
    const char* warning;  // null when the output opens
  };
  const Case cases[] = {
      {"default already 48 kHz float", float_device(2), 48000, 2, nullptr},
      {"44.1 kHz default, 48 kHz float supported: that configuration's channels",
       FakeDeviceSpec{{SampleFormat::F32, 44100, 6}, {{SampleFormat::F32, 6, 8000, 96000}}, 6}, 48000, 6, nullptr},
      {"integer default, float only in another channel count",
       FakeDeviceSpec{{SampleFormat::I16, 48000, 2}, {{SampleFormat::F32, 1, 44100, 48000}}, 2}, 48000, 1, nullptr},
      {"no float at 48 kHz",
       FakeDeviceSpec{{SampleFormat::I16, 44100, 2},
                      {{SampleFormat::I16, 2, 48000, 48000}, {SampleFormat::F32, 2, 8000, 44100}},
                      2},
       0, 0, "no f32 output config at 48000 Hz"},
      {"no device", std::nullopt, 0, 0, "no default output device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    FakeHost host(c.device);
    const std::string warning =
        std::string("audio output unavailable, playback clock falls back to wall time: ") + (c.warning ? c.warning : "");
    const std::size_t warnings = captured_logs(warning).size();
    AudioOutput output = start_audio_output(host);
    EXPECT_EQ(output.sample_rate, c.rate);
    ASSERT_NE(output.playback, nullptr);
    if (c.warning != nullptr) {
      EXPECT_EQ(captured_logs(warning).size(), warnings + 1);
      EXPECT_FALSE(output.mixer.has_value());
      EXPECT_FALSE(host.clock->running()) << "whatever was built is released";
    } else {
      EXPECT_TRUE(output.mixer.has_value());
      EXPECT_EQ(output.device_channels, c.channels);
      EXPECT_EQ(host.clock->channels(), c.channels);
      EXPECT_TRUE(host.clock->running());
      EXPECT_FALSE(captured_logs("audio output ready sample_rate=48000 device_channels=" + std::to_string(c.channels))
                       .empty());
    }
  }
}

TEST(AudioMixer, PositionsFollowTransportAndRateChanges) {
  struct Case {
    const char* why;
    std::function<void(AudioMixer&)> steps;
    std::int64_t position;
    bool playing;
    int scrub_budget;
  };
  const Case cases[] = {
      {"play at tick 30, 30/1",
       [](AudioMixer& m) {
         m.handle(snapshot({30, 1}));
         m.handle({MixerCommand::Play{30, 1}});
       },
       48000, true, 0},
      {"play before any snapshot: rate 0/0", [](AudioMixer& m) { m.handle({MixerCommand::Play{30, 1}}); }, 0, true, 0},
      {"30/1 to 25/1 while playing keeps timeline frame 60",
       [](AudioMixer& m) {
         m.handle(snapshot({30, 1}));
         m.handle({MixerCommand::Play{60, 1}});
         m.handle(snapshot({25, 1}));
       },
       115200, true, 0},
      {"rate change while paused is not converted",
       [](AudioMixer& m) {
         m.handle(snapshot({30, 1}));
         m.handle({MixerCommand::Scrub{60, 1}});
         m.handle(snapshot({25, 1}));
       },
       96000, false, kScrubBlocks},
      {"NTSC rate", [](AudioMixer& m) {
         m.handle(snapshot({30000, 1001}));
         m.handle({MixerCommand::Play{30, 1}});
       },
       48048, true, 0},
      {"pause ends a scrub",
       [](AudioMixer& m) {
         m.handle(snapshot({30, 1}));
         m.handle({MixerCommand::Scrub{3, 1}});
         m.handle({MixerCommand::Pause{}});
       },
       4800, false, 0},
      {"a huge tick saturates",
       [](AudioMixer& m) {
         m.handle(snapshot({1, 1000}));
         m.handle({MixerCommand::Play{INT64_MAX / 2, 1}});
       },
       INT64_MAX, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    AudioMixer mixer;
    c.steps(mixer);
    EXPECT_EQ(mixer.position(), c.position);
    EXPECT_EQ(mixer.playing(), c.playing);
    EXPECT_EQ(mixer.scrub_budget(), c.scrub_budget);
  }
}

TEST(AudioMixer, ScrubProducesExactlyFourBlocks) {
  AudioMixer mixer;
  mixer.handle(snapshot({30, 1}));
  mixer.handle({MixerCommand::Scrub{30, 7}});
  mixer.refresh_plan();
  int blocks = 0;
  AudioBlock block;
  while (mixer.wants_blocks() && blocks < 100) {
    mixer.mix_next(block);
    EXPECT_EQ(block.generation, 7u);
    ++blocks;
  }
  EXPECT_EQ(blocks, 4);
  EXPECT_EQ(mixer.position(), 48000 + 4 * 1024);
}

TEST(AudioMixer, AMixFailureMutesUntilTheNextSnapshotPlayOrScrub) {
  const std::function<void(AudioMixer&, const RampProject&)> lifts[] = {
      [](AudioMixer& m, const RampProject& p) { m.handle({MixerCommand::Snapshot{p.copy()}}); },
      [](AudioMixer& m, const RampProject&) { m.handle({MixerCommand::Play{0, 2}}); },
      [](AudioMixer& m, const RampProject&) { m.handle({MixerCommand::Scrub{0, 2}}); },
  };
  for (const auto& lift : lifts) {
    morvane::testing::TempDir dir;
    const auto wav = dir / "ramp.wav";
    RampProject project(wav);
    std::filesystem::rename(wav, dir / "away.wav");

    AudioMixer mixer;
    mixer.handle({MixerCommand::Snapshot{project.copy()}});
    mixer.handle({MixerCommand::Play{0, 1}});
    mixer.refresh_plan();
    ASSERT_TRUE(mixer.has_plan());
    const std::string warning = "audio mix failed, muting until the next edit/seek: ";
    const std::size_t warnings = captured_logs(warning).size();
    AudioBlock block;
    for (int i = 0; i < 3; ++i) {
      block.samples.fill(0.5F);
      mixer.mix_next(block);
      EXPECT_EQ(std::count(block.samples.begin(), block.samples.end(), 0.0F), 2048);
    }
    EXPECT_EQ(captured_logs(warning).size(), warnings + 1) << "one warning per failure";
    EXPECT_FALSE(mixer.has_plan());

    std::filesystem::rename(dir / "away.wav", wav);
    mixer.refresh_plan();
    EXPECT_FALSE(mixer.has_plan()) << "nothing changed, nothing rebuilt";
    lift(mixer, project);
    mixer.refresh_plan();
    mixer.mix_next(block);
    EXPECT_NE(block.samples[0], 0.0F) << "sound is back";
  }
}

// A ring with one block per value, each block holding (left, right) throughout.
struct QueuedBlocks {
  std::shared_ptr<AudioBlockRing> ring = std::make_shared<AudioBlockRing>();
  void push(float left, float right, std::uint64_t generation) {
    AudioBlock* block = ring->reserve();
    ASSERT_NE(block, nullptr);
    for (std::size_t i = 0; i < kBlockSamples; i += 2) {
      block->samples[i] = left;
      block->samples[i + 1] = right;
    }
    block->generation = generation;
    ring->commit();
  }
};

TEST(FillAudioOutput, LaysStereoOutOnTheDeviceChannels) {
  struct Case {
    std::uint16_t channels;
    std::vector<float> frame;
  };
  const Case cases[] = {
      {1, {0.375F}},
      {2, {0.5F, 0.25F}},
      {6, {0.5F, 0.25F, 0.0F, 0.0F, 0.0F, 0.0F}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels);
    QueuedBlocks q;
    q.push(0.5F, 0.25F, 3);
    auto playback = std::make_shared<PlaybackState>();
    playback->generation = 3;
    playback->playing = true;
    CallbackState state{q.ring, playback, c.channels};
    std::vector<float> buffer(300 * c.channels, 9.0F);
    fill_audio_output(buffer, state);
    for (std::size_t i = 0; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], c.frame[i % c.channels]) << i;
    EXPECT_EQ(playback->frames_played, 300u);
    EXPECT_EQ(playback->underruns, 0u);
  }
}

TEST(FillAudioOutput, SkipsOldGenerationsAndCountsUnderrunsOnlyWhilePlaying) {
  QueuedBlocks q;
  q.push(0.1F, 0.1F, 1);
  q.push(0.2F, 0.2F, 1);
  q.push(0.3F, 0.3F, 2);
  auto playback = std::make_shared<PlaybackState>();
  playback->generation = 2;
  playback->playing = true;
  CallbackState state{q.ring, playback, 2};

  std::vector<float> buffer(2 * 1500);
  fill_audio_output(buffer, state);
  for (std::size_t f = 0; f < 1024; ++f) ASSERT_EQ(buffer[2 * f], 0.3F) << f;
  for (std::size_t f = 1024; f < 1500; ++f) ASSERT_EQ(buffer[2 * f], 0.0F) << "underrun is silent";
  EXPECT_EQ(playback->frames_played, 1024u);
  EXPECT_EQ(playback->underruns, 1u);
  EXPECT_EQ(q.ring->queued(), 0u);

  // Scrub only: played, not counted.
  playback->playing = false;
  playback->scrub = true;
  playback->generation = 3;
  q.push(0.4F, 0.4F, 3);
  fill_audio_output(buffer, state);
  EXPECT_EQ(buffer[0], 0.4F);
  EXPECT_EQ(playback->frames_played, 1024u);
  EXPECT_EQ(playback->underruns, 1u);

  // Stopped: silence, and the current block goes back to the mixer.
  playback->scrub = false;
  q.push(0.5F, 0.5F, 3);
  fill_audio_output(buffer, state);
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0.0F), static_cast<std::ptrdiff_t>(buffer.size()));
  EXPECT_EQ(state.current, nullptr);

  std::vector<float> tiny(1);  // shorter than one device frame
  state.channels = 2;
  playback->playing = true;
  fill_audio_output(tiny, state);
  EXPECT_EQ(tiny[0], 0.0F);
}

TEST(AudioMixLoop, AnOlderGenerationStillQueuedAfterPlayIsNeverHeard) {
  morvane::testing::TempDir dir;
  RampProject project(dir / "ramp.wav");
  auto [tx, rx] = channel<MixerCommand>();
  auto ring = std::make_shared<AudioBlockRing>();
  std::thread mixer([rx = std::move(rx), ring]() mutable { audio_mix_loop(std::move(rx), ring); });

  auto playback = std::make_shared<PlaybackState>();
  ASSERT_TRUE(tx.send({MixerCommand::Snapshot{project.copy()}}));
  playback->generation = 1;
  playback->playing = true;
  ASSERT_TRUE(tx.send({MixerCommand::Play{0, 1}}));
  ASSERT_TRUE(eventually([&] { return ring->queued() == kBlockQueueCapacity; }));

  // Play again from tick 16 (sample frame 25600) while generation 1 fills the queue.
  playback->generation = 2;
  playback->frames_played = 0;
  ASSERT_TRUE(tx.send({MixerCommand::Play{16, 2}}));
  CallbackState state{ring, playback, 2};
  std::vector<float> heard;
  ASSERT_TRUE(eventually([&] {
    std::vector<float> buffer(2 * 512);
    fill_audio_output(buffer, state);
    for (std::size_t f = 0; f < 512; ++f)
      if (buffer[2 * f] != 0.0F || !heard.empty()) heard.push_back(buffer[2 * f]);
    return heard.size() >= 4096;
  }));
  for (std::size_t j = 0; j < 4096; ++j) ASSERT_EQ(heard[j], ramp_left(25600 + static_cast<std::int64_t>(j))) << j;

  ring->close();
  mixer.join();
}

TEST(AudioOutputStream, ScrubWhilePausedPlaysFourBlocksWithoutMovingTheClock) {
  morvane::testing::TempDir dir;
  RampProject project(dir / "ramp.wav");
  FakeHost host(float_device(2));
  AudioOutput output = start_audio_output(host);
  ASSERT_EQ(output.sample_rate, 48000u);
  ASSERT_TRUE(output.mixer->send({MixerCommand::Snapshot{project.copy()}}));

  // The transport after a seek while not playing.
  const auto generation = ++output.playback->generation;
  output.playback->playing = false;
  output.playback->scrub = true;
  ASSERT_TRUE(output.mixer->send({MixerCommand::Scrub{30, static_cast<std::uint64_t>(generation)}}));

  std::vector<float> heard;
  ASSERT_TRUE(eventually([&] {
    const auto buffer = host.clock->advance(256);
    for (std::size_t f = 0; f < 256; ++f)
      if (buffer[2 * f] != 0.0F) heard.push_back(buffer[2 * f]);
    return heard.size() >= 4096;
  }));
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto buffer = host.clock->advance(256);
    for (std::size_t f = 0; f < 256; ++f)
      if (buffer[2 * f] != 0.0F) heard.push_back(buffer[2 * f]);
  }
  ASSERT_EQ(heard.size(), 4096u) << "exactly four blocks";
  for (std::size_t j = 0; j < heard.size(); ++j)
    ASSERT_EQ(heard[j], ramp_left(48000 + static_cast<std::int64_t>(j))) << j;
  EXPECT_EQ(output.playback->frames_played, 0u);
  EXPECT_EQ(output.playback->underruns, 0u);

  const std::size_t errors = captured_logs("audio stream error: device unplugged").size();
  host.clock->report_error("device unplugged");
  EXPECT_EQ(captured_logs("audio stream error: device unplugged").size(), errors + 1);
}

TEST(AudioOutputStream, PlaybackCountsTheFramesItPlays) {
  morvane::testing::TempDir dir;
  RampProject project(dir / "ramp.wav");
  FakeHost host(float_device(1));
  AudioOutput output = start_audio_output(host);
  ASSERT_TRUE(output.mixer->send({MixerCommand::Snapshot{project.copy()}}));
  const auto generation = ++output.playback->generation;
  output.playback->start_tick = 0;
  output.playback->frames_played = 0;
  output.playback->playing = true;
  ASSERT_TRUE(output.mixer->send({MixerCommand::Play{0, static_cast<std::uint64_t>(generation)}}));

  // Mono of (l, -l) is silence; the clock still runs once blocks arrive.
  ASSERT_TRUE(eventually([&] {
    (void)host.clock->advance(480);
    return output.playback->frames_played >= 48000;
  }));
  output.playback->playing = false;
  ASSERT_TRUE(output.mixer->send({MixerCommand::Pause{}}));
  const std::uint64_t played = output.playback->frames_played;
  (void)host.clock->advance(480);
  EXPECT_EQ(output.playback->frames_played, played);
}

TEST(AudioOutputStream, RealHostOpensOrFallsBack) {
  const std::string warning = "audio output unavailable, playback clock falls back to wall time: ";
  const std::size_t warnings = captured_logs(warning).size();
  AudioOutput output = start_audio_output();
  if (output.sample_rate == 48000) {
    EXPECT_TRUE(output.mixer.has_value());
  } else {
    EXPECT_EQ(output.sample_rate, 0u);
    EXPECT_FALSE(output.mixer.has_value());
    EXPECT_EQ(captured_logs(warning).size(), warnings + 1);
  }
}

}  // namespace
}  // namespace morvane::desktop::audio
