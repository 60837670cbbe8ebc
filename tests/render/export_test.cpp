#include "render/export.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <span>
#include <thread>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "render/export_audio.hpp"
#include "tests/render/audio_fixtures.hpp"
#include "tests/support/gpu_required.hpp"
#include "tests/support/killed_child.hpp"
#include "tests/support/temp_dir.hpp"

namespace morvane::render {
namespace {

using encoder::ExportSettings;
using models::Rational;
using models::RationalTime;
using testing::MixProject;

// Records what the loop hands over; can fail on a chosen frame and writes a
// small file on finish, so the staged artifact has content to commit.
class FakeEncoder final : public encoder::EncoderSink {
 public:
  explicit FakeEncoder(std::filesystem::path artifact = {}) : artifact_(std::move(artifact)) {}

  Status<EncodeError> write_video(const decoder::VideoFrame& frame) override {
    if (fail_video_at && frames.size() == *fail_video_at) return std::unexpected(EncodeError::encode("disk full"));
    frames.push_back(frame.pts);
    sizes.emplace_back(frame.width, frame.height);
    return {};
  }
  Status<EncodeError> write_audio(std::span<const float> samples, RationalTime start) override {
    if (no_audio_track) return std::unexpected(EncodeError::unsupported("no audio stream"));
    blocks.emplace_back(start.value, samples.size() / 2);
    return {};
  }
  Status<EncodeError> finish() override {
    ++finished;
    if (!artifact_.empty()) std::ofstream(artifact_) << "new export";
    return {};
  }

  std::optional<std::size_t> fail_video_at;
  bool no_audio_track = false;
  std::vector<RationalTime> frames;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
  std::vector<std::pair<std::int64_t, std::size_t>> blocks;  // start, sample frames
  int finished = 0;

 private:
  std::filesystem::path artifact_;
};

struct Recorder {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
  std::vector<RationalTime> rendered;
  std::optional<std::uint64_t> cancel_at;

  ExportProgress progress_fn() {
    return [this](std::uint64_t done, std::uint64_t total) {
      progress.emplace_back(done, total);
      return !(cancel_at && done == *cancel_at);
    };
  }
  ExportFrameRenderer renderer() {
    return [this](RationalTime at, std::uint32_t width, std::uint32_t height) -> RenderResult<RgbaImage> {
      rendered.push_back(at);
      return RgbaImage{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0x80)};
    };
  }
};

// A timeline whose last clip ends at `end` ticks; the media has no audio.
MixProject silent_project(Rational rate, std::int64_t end, const std::filesystem::path& file) {
  MixProject p(rate);
  p.add_clip(p.add_track(models::TrackKind::Video), p.add_media(file, /*has_audio=*/false), 0, end);
  return p;
}

std::vector<std::string> entries_of(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Export, SettingsAreNormalisedToEvenSizes) {
  struct Case {
    std::uint32_t width, height, want_width, want_height;
  };
  const Case cases[] = {{1081, 1080, 1080, 1080}, {1, 1, 2, 2}, {0, 3, 2, 2}, {4, 5, 4, 4}, {1920, 1080, 1920, 1080}};
  for (const auto& c : cases) {
    const ExportSettings out = normalized_export_settings({c.width, c.height, {30000, 1001}});
    EXPECT_EQ(out.width, c.want_width) << c.width;
    EXPECT_EQ(out.height, c.want_height) << c.height;
    EXPECT_EQ(out.frame_rate, (Rational{30000, 1001}));
  }
}

TEST(Export, FrameCountsAndAudioBlocks) {
  struct Case {
    RationalTime end;
    Rational output;
    std::uint64_t frames;
    const char* reason;
  };
  const Case cases[] = {
      {{241, {24, 1}}, {24, 1}, 241, "same rate: the end tick"},
      {{241, {24, 1}}, {30, 1}, 301, "301.25 rounds down"},
      {{241, {48, 1}}, {24, 1}, 121, "120.5 rounds away from zero"},
      {{0, {24, 1}}, {24, 1}, 0, "empty timeline"},
      {{-5, {24, 1}}, {30, 1}, 0, "negative end"},
      {{241, {0, 1}}, {30, 1}, 0, "timeline rate not positive"},
  };
  for (const auto& c : cases) EXPECT_EQ(export_frame_count(c.end, c.output), c.frames) << c.reason;

  const std::int64_t expected[] = {1601, 1602, 1601, 1602, 1602};
  for (std::uint64_t k = 0; k < 5; ++k) {
    const auto [first, end] = export_audio_block(k, {30000, 1001});
    EXPECT_EQ(first, static_cast<std::int64_t>(k * 48048000 / 30000));
    EXPECT_EQ(end - first, expected[k]) << "block " << k;
  }
  EXPECT_EQ(export_audio_block(29999, {30000, 1001}).second, 48048000) << "blocks tile the samples exactly";
  for (std::uint64_t k : {0u, 1u, 999u}) {
    const auto [first, end] = export_audio_block(k, {25, 1});
    EXPECT_EQ(end - first, 1920);
  }
}

TEST(Export, LoopRendersEveryFrameAndReportsProgress) {
  morvane::testing::TempDir dir;
  MixProject p = silent_project({24, 1}, 241, dir / "clip.mp4");
  Recorder rec;
  FakeEncoder encoder;
  const auto frames = export_frame_loop(p.project, encoder, {64, 36, {30, 1}}, rec.renderer(), rec.progress_fn());
  ASSERT_TRUE(frames) << frames.error().message();
  EXPECT_EQ(*frames, 301u);
  ASSERT_EQ(rec.progress.size(), 302u);
  EXPECT_EQ(rec.progress.front(), (std::pair<std::uint64_t, std::uint64_t>{0, 301}));
  EXPECT_EQ(rec.progress[300], (std::pair<std::uint64_t, std::uint64_t>{300, 301}));
  EXPECT_EQ(rec.progress.back(), (std::pair<std::uint64_t, std::uint64_t>{301, 301}));
  ASSERT_EQ(encoder.frames.size(), 301u);
  EXPECT_EQ(encoder.frames[7], (RationalTime{7, {30, 1}}));
  EXPECT_EQ(encoder.sizes[7], (std::pair<std::uint32_t, std::uint32_t>{64, 36}));
  EXPECT_EQ(encoder.finished, 1);
  EXPECT_TRUE(encoder.blocks.empty()) << "nothing is heard, so no audio is mixed";
}

// What an encoder saw of each picture, hashed as it was handed over (the real
// encoder converts the picture before write_video returns).
std::uint64_t fnv1a(std::span<const std::uint8_t> bytes) {
  std::uint64_t h = 1469598103934665603ull;
  for (const std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

// A picture that differs in every frame, in every row.
void paint(std::span<std::uint8_t> pixels, std::int64_t frame) {
  for (std::size_t k = 0; k < pixels.size(); ++k) pixels[k] = static_cast<std::uint8_t>(k * 7 + frame * 31 + k / 256);
}

class HashingEncoder final : public encoder::EncoderSink {
 public:
  Status<EncodeError> write_video(const decoder::VideoFrame& frame) override {
    if (fail_at && hashes.size() == *fail_at) return std::unexpected(EncodeError::encode("disk full"));
    // A slow encoder every few frames fills the hand-off, so the renderer
    // waits for room while buffers come back.
    if (hashes.size() % 5 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto& plane = std::get<decoder::CpuPlanes>(frame.storage).planes.front();
    hashes.push_back(fnv1a(plane.data));
    return {};
  }
  Status<EncodeError> write_audio(std::span<const float>, RationalTime) override { return {}; }
  Status<EncodeError> finish() override {
    ++finished;
    return {};
  }
  std::optional<std::size_t> fail_at;
  std::vector<std::uint64_t> hashes;
  int finished = 0;
};

// The exporting thread draws ahead of the encoding one and read-back buffers
// are recycled, yet the encoder receives exactly the pictures a one-thread
// loop would hand it, in order.
TEST(Export, TheEncoderReceivesEveryRenderedPictureInOrder) {
  morvane::testing::TempDir dir;
  MixProject p = silent_project({30, 1}, 60, dir / "clip.mp4");
  FrameBufferPool pool;
  std::vector<std::uint64_t> expected;
  const ExportFrameRenderer render = [&](RationalTime at, std::uint32_t w, std::uint32_t h) -> RenderResult<RgbaImage> {
    RgbaImage image{w, h, pool.take(std::size_t{w} * h * 4)};
    paint(image.pixels, at.value);
    expected.push_back(fnv1a(image.pixels));
    return image;
  };
  HashingEncoder encoder;
  const auto frames = export_frame_loop(p.project, encoder, {64, 36, {30, 1}}, render,
                                        [](std::uint64_t, std::uint64_t) { return true; }, &pool);
  ASSERT_TRUE(frames) << frames.error().message();
  EXPECT_EQ(*frames, 60u);
  EXPECT_EQ(encoder.hashes, expected);
  EXPECT_EQ(encoder.finished, 1);
}

// A failure on either thread ends the export unfinished; a failure the encoder
// met on an earlier frame is the one reported, as a one-thread loop would.
TEST(Export, FailuresOnEitherThreadEndTheLoop) {
  struct Case {
    const char* reason;
    std::optional<std::size_t> encoder_fails_at;
    std::optional<std::int64_t> render_fails_at;
    std::string message;
    std::size_t encoded;
  };
  const Case cases[] = {
      {"encoder fails", 3, {}, "encode error: encode failed: disk full", 3},
      {"renderer fails: earlier frames are all encoded", {}, 5, "unsupported: no picture", 5},
      {"both: the earlier failure wins", 2, 5, "encode error: encode failed: disk full", 2},
  };
  for (const Case& c : cases) {
    morvane::testing::TempDir dir;
    MixProject p = silent_project({30, 1}, 40, dir / "clip.mp4");
    std::int64_t rendered = 0;
    const ExportFrameRenderer render = [&](RationalTime at, std::uint32_t w,
                                           std::uint32_t h) -> RenderResult<RgbaImage> {
      ++rendered;
      if (c.render_fails_at && at.value == *c.render_fails_at) return std::unexpected(RenderError::Unsupported{"no picture"});
      return RgbaImage{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 1)};
    };
    HashingEncoder encoder;
    encoder.fail_at = c.encoder_fails_at;
    const auto frames = export_frame_loop(p.project, encoder, {64, 36, {30, 1}}, render,
                                          [](std::uint64_t, std::uint64_t) { return true; });
    ASSERT_FALSE(frames) << c.reason;
    EXPECT_EQ(frames.error().message(), c.message) << c.reason;
    EXPECT_EQ(encoder.hashes.size(), c.encoded) << c.reason;
    EXPECT_EQ(encoder.finished, 0) << c.reason;
    EXPECT_LT(rendered, 12) << c.reason << ": the renderer stops soon after a failure";
  }
}

TEST(Export, EmptyTimelineFinishesWithoutFrames) {
  MixProject p({30, 1});
  Recorder rec;
  FakeEncoder encoder;
  const auto frames = export_frame_loop(p.project, encoder, {64, 36, {30, 1}}, rec.renderer(), rec.progress_fn());
  ASSERT_TRUE(frames);
  EXPECT_EQ(*frames, 0u);
  EXPECT_EQ(encoder.finished, 1);
  EXPECT_EQ(rec.progress, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 0}}));
}

class ExportAudioLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::write_wav(wav_, 20000, [](std::int64_t j) { return testing::ramp_left(j); }); }

  MixProject heard_project() {
    MixProject p({24, 1});
    p.add_clip(p.add_track(models::TrackKind::Audio), p.add_media(wav_), 0, 5);
    return p;
  }

  morvane::testing::TempDir dir_;
  std::filesystem::path wav_ = dir_ / "tone.wav";
};

TEST_F(ExportAudioLoopTest, AudioBlocksFollowTheFrameIndex) {
  MixProject p = heard_project();
  EXPECT_TRUE(audio_export_config(p.project, {64, 36, {30000, 1001}}).audio);
  Recorder rec;
  FakeEncoder encoder;
  const auto frames =
      export_frame_loop(p.project, encoder, {64, 36, {30000, 1001}}, rec.renderer(), rec.progress_fn());
  ASSERT_TRUE(frames) << frames.error().message();
  EXPECT_EQ(*frames, 6u);  // 5 ticks at 24/1 is 6.24 frames at 30000/1001
  const std::vector<std::pair<std::int64_t, std::size_t>> first_five = {
      {0, 1601}, {1601, 1602}, {3203, 1601}, {4804, 1602}, {6406, 1602}};
  ASSERT_GE(encoder.blocks.size(), 5u);
  EXPECT_EQ(std::vector(encoder.blocks.begin(), encoder.blocks.begin() + 5), first_five);
}

TEST_F(ExportAudioLoopTest, AnEncoderWithoutAudioTrackGetsNoMoreAudio) {
  MixProject p = heard_project();
  Recorder rec;
  FakeEncoder encoder;
  encoder.no_audio_track = true;
  const auto frames = export_frame_loop(p.project, encoder, {64, 36, {24, 1}}, rec.renderer(), rec.progress_fn());
  ASSERT_TRUE(frames) << frames.error().message();
  EXPECT_EQ(*frames, 5u);
  EXPECT_TRUE(encoder.blocks.empty());
}

TEST_F(ExportAudioLoopTest, ProjectWithoutHeardClipsHasNoAudioTrack) {
  MixProject p = heard_project();
  p.track(0).muted = true;
  EXPECT_FALSE(audio_export_config(p.project, {64, 36, {24, 1}}).audio);
}

TEST_F(ExportAudioLoopTest, OutputRatesOutsideTheSaneRangeAreRefusedBeforeAnyBlock) {
  MixProject p = heard_project();
  for (const Rational rate : {Rational{1, 1000}, Rational{1000001, 1}, Rational{0, 1}, Rational{30, -1}}) {
    Recorder rec;
    FakeEncoder encoder;
    const auto frames = export_frame_loop(p.project, encoder, {64, 36, rate}, rec.renderer(), rec.progress_fn());
    ASSERT_FALSE(frames);
    EXPECT_EQ(frames.error().message(),
              fmt::format("unsupported: frame rate {}/{} of the export is outside 1 to 1000 frames per second",
                          rate.num, rate.den));
    EXPECT_TRUE(rec.progress.empty());
    EXPECT_TRUE(encoder.blocks.empty());
    EXPECT_EQ(encoder.finished, 0);
  }
}

// The staged export: the destination holds its old content until a finished
// file replaces it, keeps its permission bits, and no staging entry survives.
class StagedExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(destination_) << "old export";
    ::chmod(destination_.c_str(), 0640);
  }

  RenderResult<std::uint64_t> run(Recorder& rec, const std::function<void(FakeEncoder&)>& tweak = {},
                                  Rational rate = {24, 1}) {
    const EncoderOpener open = [&](const std::filesystem::path& artifact, const encoder::EncoderConfig& config)
        -> std::expected<std::unique_ptr<encoder::EncoderSink>, EncodeError> {
      EXPECT_EQ(artifact.filename(), "export.mp4");
      EXPECT_EQ(config.output.width, 64u) << "settings are normalised first";
      auto fake = std::make_unique<FakeEncoder>(artifact);
      if (tweak) tweak(*fake);
      return fake;
    };
    return export_staged(project_.project, destination_, {65, 36, rate}, rec.progress_fn(), rec.renderer(), open);
  }

  morvane::testing::TempDir dir_;
  std::filesystem::path destination_ = dir_ / "trip.mp4";
  MixProject project_ = silent_project({24, 1}, 10, dir_ / "clip.mp4");
};

TEST_F(StagedExportTest, SuccessReplacesTheDestinationKeepingItsPermissions) {
  Recorder rec;
  const auto frames = run(rec);
  ASSERT_TRUE(frames) << frames.error().message();
  EXPECT_EQ(*frames, 10u);
  EXPECT_EQ(contents(destination_), "new export");
  struct stat st {};
  ASSERT_EQ(::stat(destination_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(entries_of(dir_.path()), (std::vector<std::string>{"trip.mp4"}));
}

TEST_F(StagedExportTest, FailuresLeaveTheDestinationAndNoStaging) {
  struct Case {
    const char* reason;
    std::optional<std::uint64_t> cancel_at;
    std::function<void(FakeEncoder&)> tweak;
    Rational rate;
    std::string message;
  };
  const Case cases[] = {
      {"cancelled before the first frame", 0, {}, {24, 1}, "export cancelled"},
      {"cancelled in the middle", 4, {}, {24, 1}, "export cancelled"},
      {"encoder fails a frame", {}, [](FakeEncoder& e) { e.fail_video_at = 3; }, {24, 1},
       "encode error: encode failed: disk full"},
      {"frame rate out of range", {}, {}, {1, 2},
       "unsupported: frame rate 1/2 of the export is outside 1 to 1000 frames per second"},
  };
  for (const auto& c : cases) {
    Recorder rec;
    rec.cancel_at = c.cancel_at;
    const auto frames = run(rec, c.tweak, c.rate);
    ASSERT_FALSE(frames) << c.reason;
    EXPECT_EQ(frames.error().message(), c.message) << c.reason;
    EXPECT_EQ(contents(destination_), "old export") << c.reason;
    EXPECT_EQ(entries_of(dir_.path()), (std::vector<std::string>{"trip.mp4"})) << c.reason;
    if (c.cancel_at) {
      EXPECT_EQ(rec.rendered.size(), *c.cancel_at) << "no frame after the cancel is rendered";
    }
  }
}

TEST_F(StagedExportTest, AnEmptyProgressCallableMeansNoReports) {
  Recorder rec;
  const EncoderOpener open = [](const std::filesystem::path& artifact, const encoder::EncoderConfig&)
      -> std::expected<std::unique_ptr<encoder::EncoderSink>, EncodeError> {
    return std::make_unique<FakeEncoder>(artifact);
  };
  const auto frames = export_staged(project_.project, destination_, {64, 36, {24, 1}}, {}, rec.renderer(), open);
  ASSERT_TRUE(frames) << frames.error().message();
  EXPECT_EQ(*frames, 10u);
  EXPECT_EQ(contents(destination_), "new export");
  EXPECT_EQ(entries_of(dir_.path()), (std::vector<std::string>{"trip.mp4"}));
}

TEST_F(StagedExportTest, AnEncoderThatCannotOpenLeavesNoStaging) {
  Recorder rec;
  const EncoderOpener refuse = [](const std::filesystem::path&, const encoder::EncoderConfig&)
      -> std::expected<std::unique_ptr<encoder::EncoderSink>, EncodeError> {
    return std::unexpected(EncodeError::start("no codec"));
  };
  const auto frames = export_staged(project_.project, destination_, {64, 36, {24, 1}}, rec.progress_fn(),
                                    rec.renderer(), refuse);
  ASSERT_FALSE(frames);
  EXPECT_EQ(frames.error().message(), "encode error: failed to start encoder: no codec");
  EXPECT_EQ(entries_of(dir_.path()), (std::vector<std::string>{"trip.mp4"}));
}

// An export killed (SIGKILL) part-way leaves its staging folder with a
// partial file; the next export in the folder removes it but keeps a live
// process's staging folder.
TEST_F(StagedExportTest, TheNextExportRemovesWhatAKilledExportLeft) {
  const pid_t dead = morvane::testing::kill_at_pause([&](const std::function<void()>& pause) {
    std::filesystem::path artifact;
    const EncoderOpener open = [&](const std::filesystem::path& path, const encoder::EncoderConfig&)
        -> std::expected<std::unique_ptr<encoder::EncoderSink>, EncodeError> {
      artifact = path;
      return std::make_unique<FakeEncoder>(path);
    };
    const ExportFrameRenderer render = [&](RationalTime at, std::uint32_t width,
                                           std::uint32_t height) -> RenderResult<RgbaImage> {
      if (at.value == 3) {
        std::ofstream(artifact) << "partial";
        pause();
      }
      return RgbaImage{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0)};
    };
    (void)export_staged(project_.project, destination_, {64, 36, {24, 1}}, {}, render, open);
  });
  ASSERT_GT(dead, 0);
  const auto left = entries_of(dir_.path());
  ASSERT_EQ(left.size(), 2u);
  EXPECT_TRUE(left[0].starts_with(fmt::format(".morvane-export-{:08x}-", dead))) << left[0];
  EXPECT_EQ(contents(dir_.path() / left[0] / "export.mp4"), "partial");

  morvane::testing::LiveChild live;
  const std::string kept =
      fmt::format(".morvane-export-{:08x}-{}-{:016x}", live.pid(), std::string(32, 'a'), 7);
  std::filesystem::create_directory(dir_.path() / kept);

  Recorder rec;
  ASSERT_TRUE(run(rec));
  EXPECT_EQ(contents(destination_), "new export");
  EXPECT_EQ(entries_of(dir_.path()), (std::vector<std::string>{kept, "trip.mp4"}));
}

// What a written file holds, read back with the media library.
struct FileFacts {
  std::string video_codec;
  std::string audio_codec;
  int width = 0;
  int height = 0;
  std::uint64_t video_packets = 0;
  double duration_s = 0.0;
};

FileFacts read_back(const std::filesystem::path& path) {
  FileFacts facts;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return facts;
  avformat_find_stream_info(fmt, nullptr);
  int video = -1;
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    const AVCodecParameters* par = fmt->streams[i]->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      video = static_cast<int>(i);
      facts.video_codec = avcodec_get_name(par->codec_id);
      facts.width = par->width;
      facts.height = par->height;
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
      facts.audio_codec = avcodec_get_name(par->codec_id);
    }
  }
  if (fmt->duration > 0) facts.duration_s = static_cast<double>(fmt->duration) / AV_TIME_BASE;
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(fmt, packet) >= 0) {
    if (packet->stream_index == video) ++facts.video_packets;
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&fmt);
  return facts;
}

TEST(ExportToFile, WritesAnH264AndAacFileOfTheTimeline) {
  auto context = RenderContext::create();
  if (!context) {
    const auto* gpu = context.error().get_if<RenderError::Compositor>();
    if (gpu != nullptr && gpu->error.is<CompositorError::NoAdapter>())
      MORVANE_SKIP_OR_FAIL_WITHOUT_GPU(context.error().message());
    FAIL() << context.error().message();
  }
  morvane::testing::TempDir dir;
  const auto wav = dir / "tone.wav";
  testing::write_wav(wav, 24000, [](std::int64_t j) { return testing::ramp_left(j); });
  MixProject p({30, 1});
  const models::TrackId lane = p.add_track(models::TrackKind::Sticker);
  (void)p.project.timeline.insert_clip(
      lane, models::Clip::make(models::ClipId{100},
                               models::ClipSource::Generated{models::Generator{models::Generator::SolidColor{{200, 40, 40, 255}}}},
                               {{0, {30, 1}}, {15, {30, 1}}}));
  p.add_clip(p.add_track(models::TrackKind::Audio), p.add_media(wav), 0, 15);

  const auto destination = dir / "tiny.mp4";
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
  const auto frames = export_to_file(**context, p.project, destination, {64, 36, {30, 1}},
                                     [&](std::uint64_t done, std::uint64_t total) {
                                       progress.emplace_back(done, total);
                                       return true;
                                     });
  ASSERT_TRUE(frames) << frames.error().message();
  EXPECT_EQ(*frames, 15u);
  EXPECT_EQ(progress.back(), (std::pair<std::uint64_t, std::uint64_t>{15, 15}));

  const FileFacts facts = read_back(destination);
  EXPECT_EQ(facts.video_codec, "h264");
  EXPECT_EQ(facts.audio_codec, "aac");
  EXPECT_EQ(facts.width, 64);
  EXPECT_EQ(facts.height, 36);
  EXPECT_EQ(facts.video_packets, 15u);
  EXPECT_NEAR(facts.duration_s, 0.5, 0.1);
  EXPECT_EQ(entries_of(dir.path()), (std::vector<std::string>{"tiny.mp4", "tone.wav"}));

  const auto quiet = export_to_file(**context, p.project, dir / "quiet.mp4", {64, 36, {30, 1}}, {});
  ASSERT_TRUE(quiet) << quiet.error().message();
  EXPECT_EQ(*quiet, 15u) << "an empty progress callable asks for no reports";
  EXPECT_EQ(entries_of(dir.path()), (std::vector<std::string>{"quiet.mp4", "tiny.mp4", "tone.wav"}));
}

}  // namespace
}  // namespace morvane::render
