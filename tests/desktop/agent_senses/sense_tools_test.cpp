// The sense tool catalogue and dispatch: argument reading, checks and texts
// (CPU only), and the frame tools on written test media (llvmpipe).

#include "desktop/agent_senses/sense_tools.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "decoder/media_probe.hpp"
#include "models/project_edit.hpp"
#include "models/track.hpp"
#include "tests/decoder/media_fixtures.hpp"
#include "tests/support/gpu_required.hpp"

namespace morvane::desktop {
namespace {

using decoder::testing::TempDir;

models::MediaId add_entry(models::Project& project, std::filesystem::path path, std::uint32_t width,
                          std::uint32_t height, models::RationalTime duration, bool audio, bool image) {
  models::MediaSource media{*models::MediaId::next(), std::move(path), width, height, duration.rate, duration, audio,
                            image};
  const auto id = media.id;
  EXPECT_TRUE(project.insert_media(std::move(media)));
  return id;
}

std::string call_error(models::Project& project, std::string_view name, const json::Value& arguments) {
  VisionRenderer renderer;
  auto out = dispatch_senses_tool(renderer, project, 0.0, name, arguments);
  EXPECT_FALSE(out) << name << " " << arguments.dump();
  return out ? std::string() : out.error();
}

TEST(SenseCatalogue, FiveReadOnlySpecsInOrder) {
  const auto specs = senses_tool_specs();
  ASSERT_EQ(specs.size(), 5U);
  const std::vector<std::string> names{"media_timeline_map", "media_preview_frame", "media_pool_sheet",
                                       "media_asset_frame", "media_asset_strip"};
  for (std::size_t i = 0; i < specs.size(); ++i) {
    EXPECT_EQ(specs[i].name, names[i]);
    EXPECT_EQ(specs[i].effect, ai::ToolEffect::ReadOnly);
    EXPECT_EQ(specs[i].parameters.contains("required"), i >= 3) << names[i];
  }
  EXPECT_EQ(specs[4].parameters["required"].dump(), R"(["media_id","start_seconds","end_seconds"])");
  EXPECT_EQ(specs[1].parameters.dump(),
            R"({"additionalProperties":false,"properties":{"max_height":{"default":768,"maximum":768,"minimum":64,)"
            R"("type":"integer"},"max_width":{"default":768,"maximum":768,"minimum":64,"type":"integer"},)"
            R"("seconds":{"description":"Project seconds; defaults to the caller-supplied playhead.","minimum":0,)"
            R"("type":"number"}},"type":"object"})");
  EXPECT_NE(specs[2].description.find("up to 12 visual assets"), std::string::npos);
  EXPECT_NE(specs[2].parameters["properties"]["page"]["description"].get<std::string>().find("up to 12 items"),
            std::string::npos);
  EXPECT_EQ(specs[3].parameters["properties"]["seconds"]["default"].dump(), "0");
  EXPECT_EQ(senses_tool_specs()[0].parameters, specs[0].parameters);
}

TEST(SenseDispatch, ArgumentsAreReadBeforeAnythingElse) {
  auto project = models::Project::make("p", 30, 1);
  struct Case {
    const char* tool;
    const char* arguments;
    const char* error;
  };
  const Case cases[] = {
      {"media_asset_frame", R"({"media_id":0,"seconds":-5,"max_width":1})", "media_id must be a positive integer"},
      {"media_asset_frame", R"({"media_id":1,"zoom":2})",
       "invalid arguments for 'media_asset_frame': unknown field `zoom`, expected one of `media_id`, `seconds`, "
       "`max_width`, `max_height`"},
      {"media_pool_sheet", R"({"zoom":2})",
       "invalid arguments for 'media_pool_sheet': unknown field `zoom`, expected `page` or `max_width`"},
      {"media_asset_frame", R"({"media_id":1,"max_width":512.5})",
       "invalid arguments for 'media_asset_frame': invalid type: floating point `512.5`, expected u32"},
      {"media_asset_frame", R"({"media_id":1,"max_width":null})",
       "invalid arguments for 'media_asset_frame': invalid type: null, expected u32"},
      {"media_asset_frame", R"({"media_id":-3})",
       "invalid arguments for 'media_asset_frame': invalid value: integer `-3`, expected u64"},
      {"media_preview_frame", R"({"seconds":"1"})",
       "invalid arguments for 'media_preview_frame': invalid type: string \"1\", expected f64"},
      {"media_asset_frame", R"({})", "invalid arguments for 'media_asset_frame': missing field `media_id`"},
      {"media_asset_strip", R"({"media_id":1,"end_seconds":2})",
       "invalid arguments for 'media_asset_strip': missing field `start_seconds`"},
      // keys are read in byte order: "count" fails before "zoom" is seen
      {"media_asset_strip", R"({"zoom":1,"count":1.5})",
       "invalid arguments for 'media_asset_strip': invalid type: floating point `1.5`, expected u32"},
      {"media_asset_frame", "[]", "arguments for 'media_asset_frame' must be a JSON object"},
      {"media_zoom", "null",
       "unknown media sense tool 'media_zoom'; expected one of: media_timeline_map, media_preview_frame, "
       "media_pool_sheet, media_asset_frame, media_asset_strip"},
      {"media_preview_frame", R"({"seconds":-1})", "preview frame time must be non-negative (got -1s)"},
      {"media_preview_frame", R"({"max_width":63})", "max_width must be between 64 and 768 pixels (got 63)"},
      {"media_preview_frame", R"({"max_width":800,"max_height":10})",
       "max_width must be between 64 and 768 pixels (got 800)"},
      {"media_asset_frame", R"({"media_id":42})", "unknown project media id 42"},
      {"media_asset_strip", R"({"media_id":42,"start_seconds":2,"end_seconds":2})",
       "asset-strip end must be after start"},
      {"media_asset_strip", R"({"media_id":42,"start_seconds":0,"end_seconds":2,"count":9})",
       "asset-strip count must be between 1 and 8 (got 9)"},
      {"media_pool_sheet", R"({"page":0})", "media-pool sheet page must be a positive integer"},
      {"media_pool_sheet", R"({"max_width":319})",
       "media-pool sheet max_width must be between 320 and 1024 pixels (got 319)"},
      {"media_pool_sheet", R"({"page":2})", "media-pool sheet page 2 is out of range; choose 1-1"},
      {"media_timeline_map", R"({"start_seconds":1e16})", "timeline-map start is too large for a one-second window"},
      {"media_timeline_map", R"({"start_seconds":3,"end_seconds":3})", "timeline-map end must be after start"},
      {"media_timeline_map", R"({"width":1025})", "timeline-map width must be between 320 and 1024 pixels (got 1025)"},
  };
  for (const auto& c : cases) {
    auto arguments = json::parse(c.arguments);
    ASSERT_TRUE(arguments) << c.arguments;
    EXPECT_EQ(call_error(project, c.tool, *arguments), c.error) << c.tool << " " << c.arguments;
  }
}

TEST(SenseDispatch, PoolEntriesWithoutPictures) {
  auto project = models::Project::make("p", 30, 1);
  const auto tone = add_entry(project, "/m/tone.wav", 0, 0, {48000, {1000, 1}}, true, false);
  const auto odd = add_entry(project, "/m/odd.bin", 1920, 0, {10, {0, 1}}, false, false);
  EXPECT_EQ(find_visual_media(project, tone).error(),
            fmt::format("media #{} is audio-only; choose a video or still image", tone.value));
  EXPECT_EQ(find_visual_media(project, odd).error(),
            fmt::format("media #{} is nonvisual (reported 1920x0); choose a video or still image", odd.value));

  VisionRenderer renderer;
  auto sheet = dispatch_senses_tool(renderer, project, 0.0, "media_pool_sheet", json::Value::object());
  ASSERT_TRUE(sheet) << sheet.error();
  EXPECT_EQ(sheet->text,
            fmt::format("Media-pool contact sheet 'media pool sheet page 1 of 1': page 1 of 1, showing 0 of 0 visual "
                        "item(s); 2 audio-only or nonvisual item(s) are listed but not pictured.\n"
                        "Pictured visual media: none.\nNot pictured:\n- #{} tone.wav (audio-only, 48.00s)\n"
                        "- #{} odd.bin (nonvisual, 0.00s)",
                        tone.value, odd.value));
  ASSERT_EQ(sheet->images.size(), 1U);
  EXPECT_EQ(sheet->images[0].label, "media pool sheet page 1 of 1");

  auto empty = models::Project::make("e", 30, 1);
  auto bare = dispatch_senses_tool(renderer, empty, 0.0, "media_pool_sheet", json::Value::object());
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->text.ends_with("showing 0 of 0 visual item(s); 0 audio-only or nonvisual item(s) are listed but "
                                   "not pictured.\nPictured visual media: none."))
      << bare->text;
}

TEST(SenseDispatch, StripTimesIncludeBothEnds) {
  EXPECT_EQ(*sample_strip_times(0.0, 1.0, 3, false), (std::vector<double>{0.0, 0.5, 1.0}));
  EXPECT_EQ(*sample_strip_times(0.0, 1.0, 1, false), (std::vector<double>{0.0}));
  EXPECT_EQ(*sample_strip_times(2.0, 3.0, 6, true), (std::vector<double>{2.0}));
  const auto seven = *sample_strip_times(0.1, 0.7, 7, false);
  EXPECT_EQ(seven.back(), 0.7);
  EXPECT_EQ(sample_strip_times(0.0, 1.0, 0, false).error(), "asset-strip count must be between 1 and 8 (got 0)");
  EXPECT_EQ(sample_strip_times(-0.25, 1.0, 2, false).error(), "asset-strip start must be non-negative (got -0.25s)");
  EXPECT_EQ(sample_strip_times(0.0, INFINITY, 2, false).error(), "asset-strip end must be finite");
  EXPECT_EQ(sample_strip_times(2.0, 2.0, 2, true).error(), "asset-strip end must be after start");
}

TEST(SenseDispatch, TimelineMapWindow) {
  auto project = models::Project::make("p", 30, 1);
  const auto media = add_entry(project, "/m/a.mp4", 128, 64, {300, {30, 1}}, false, false);
  const auto track = *models::TrackId::next();
  ASSERT_TRUE(project.timeline.add_track(models::Track::make(track, models::TrackKind::Video, "V")));
  ASSERT_TRUE(models::add_media_clip(project, track, media, {{0, {30, 1}}, {120, {30, 1}}}, {0, {30, 1}}));

  VisionRenderer renderer;
  auto late = dispatch_senses_tool(renderer, project, 0.0, "media_timeline_map", json::Value{{"start_seconds", 10}});
  ASSERT_TRUE(late) << late.error();
  EXPECT_EQ(late->text, "Timeline schematic 'timeline map 10.00s-11.00s': 10.00s-11.00s at 768px, 1 lanes, 1 clips, "
                        "no playhead requested.");
  auto whole = dispatch_senses_tool(renderer, project, 0.0, "media_timeline_map",
                                    json::Value{{"playhead_seconds", 30}, {"width", 320}});
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(whole->text, "Timeline schematic 'timeline map 0.00s-4.00s': 0.00s-4.00s at 320px, 1 lanes, 1 clips, "
                         "playhead 30.00s.");
  ASSERT_EQ(whole->images.size(), 1U);
  auto far = dispatch_senses_tool(renderer, project, 0.0, "media_timeline_map",
                                  json::Value{{"start_seconds", 1e16}, {"end_seconds", 1e16 + 2}});
  EXPECT_TRUE(far) << far.error();
}

class SenseFrameTools : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto made = ensure_vision_renderer(renderer); !made) MORVANE_SKIP_OR_FAIL_WITHOUT_GPU(made.error());
    const auto clip = dir.path() / "clip.mp4";
    decoder::testing::VideoFixture video;
    video.frames = 100;
    decoder::testing::write_test_video(clip, video);
    const auto still = dir.path() / "still.png";
    decoder::testing::write_test_png(still, 64, 64);
    const auto tone = dir.path() / "tone.wav";
    decoder::testing::write_test_audio(tone, {});
    video_id = add_entry(project, clip, 128, 64, {100, {30, 1}}, false, false);
    still_id = add_entry(project, still, 64, 64, {5000, {1000, 1}}, false, true);
    tone_id = add_entry(project, tone, 0, 0, {1000, {1000, 1}}, true, false);
  }

  VisionRenderer renderer;
  TempDir dir;
  models::Project project = models::Project::make("p", 30, 1);
  models::MediaId video_id, still_id, tone_id;
};

TEST_F(SenseFrameTools, FramesStripsAndPreview) {
  auto frame = dispatch_senses_tool(renderer, project, 0.0, "media_asset_frame",
                                    json::Value{{"media_id", video_id.value}, {"seconds", 2.5}, {"max_width", 256}});
  ASSERT_TRUE(frame) << frame.error();
  EXPECT_EQ(frame->text,
            fmt::format("Media #{} source frame 'clip.mp4 at 2.50s' (bounded to 256x768px).", video_id.value));

  auto strip = dispatch_senses_tool(
      renderer, project, 0.0, "media_asset_strip",
      json::Value{{"media_id", video_id.value}, {"start_seconds", 0}, {"end_seconds", 1}, {"count", 3}, {"max_width", 128}});
  ASSERT_TRUE(strip) << strip.error();
  ASSERT_EQ(strip->images.size(), 3U);
  EXPECT_EQ(strip->text,
            fmt::format("Rendered 3 ordered source frame(s) for media #{} over 0.00s-1.00s; labels: clip.mp4 at 0.00s; "
                        "clip.mp4 at 0.50s; clip.mp4 at 1.00s.",
                        video_id.value));

  auto still = dispatch_senses_tool(renderer, project, 0.0, "media_asset_strip",
                                    json::Value{{"media_id", still_id.value}, {"start_seconds", 1}, {"end_seconds", 4}});
  ASSERT_TRUE(still) << still.error();
  EXPECT_EQ(still->images.size(), 1U);
  EXPECT_NE(still->text.find("Rendered 1 ordered source frame(s)"), std::string::npos) << still->text;
  EXPECT_NE(still->text.find(", still image deduplicated"), std::string::npos) << still->text;

  const auto audio_only = fmt::format("media #{} is audio-only; choose a video or still image", tone_id.value);
  EXPECT_EQ(dispatch_senses_tool(renderer, project, 0.0, "media_asset_frame", json::Value{{"media_id", tone_id.value}})
                .error(),
            audio_only);
  EXPECT_EQ(dispatch_senses_tool(renderer, project, 0.0, "media_asset_strip",
                                 json::Value{{"media_id", tone_id.value}, {"start_seconds", 0}, {"end_seconds", 1}})
                .error(),
            audio_only);

  auto preview = dispatch_senses_tool(renderer, project, 12.0, "media_preview_frame", json::Value::object());
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_EQ(preview->text, "Composited project frame 'project preview at 0.00s' (bounded to 768x768px).");
}

TEST_F(SenseFrameTools, SheetListsMissingTiles) {
  const auto gone = add_entry(project, dir.path() / "gone.mp4", 128, 64, {60, {30, 1}}, false, false);
  auto sheet = dispatch_senses_tool(renderer, project, 0.0, "media_pool_sheet", json::Value{{"max_width", 320}});
  ASSERT_TRUE(sheet) << sheet.error();
  EXPECT_NE(sheet->text.find("showing 3 of 3 visual item(s); 1 audio-only"), std::string::npos) << sheet->text;
  EXPECT_NE(sheet->text.find(fmt::format("\n- #{} clip.mp4 (3.33s, 128x64)", video_id.value)), std::string::npos);
  EXPECT_NE(sheet->text.find(fmt::format("\nUnavailable placeholder tiles:\n- #{}: could not inspect asset gone.mp4",
                                         gone.value)),
            std::string::npos)
      << sheet->text;
}

TEST_F(SenseFrameTools, StripStopsAtTheFirstFailedFrame) {
  // A clip whose second half is overwritten: its index is intact, so it
  // probes and its first second renders, but frames from two seconds on fail.
  const auto path = dir.path() / "tail.mp4";
  decoder::testing::VideoFixture video;
  video.frames = 100;
  video.keyframe_interval = 10;
  decoder::testing::write_test_video(path, video);
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const auto mdat = bytes.find("mdat");
  const auto moov = bytes.find("moov");
  ASSERT_NE(mdat, std::string::npos);
  ASSERT_LT(mdat, moov);
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(mdat + (moov - mdat) / 2),
            bytes.begin() + static_cast<std::ptrdiff_t>(moov) - 8, '\xFF');
  decoder::testing::write_text_file(path, bytes);
  const auto id = add_entry(project, path, 128, 64, {100, {30, 1}}, false, false);

  auto strip = dispatch_senses_tool(renderer, project, 0.0, "media_asset_strip",
                                    json::Value{{"media_id", id.value}, {"start_seconds", 0}, {"end_seconds", 2},
                                                {"count", 3}, {"max_width", 128}, {"max_height", 64}});
  ASSERT_FALSE(strip) << strip->text;
  EXPECT_TRUE(strip.error().starts_with("could not render asset tail.mp4 at 2.00s: ")) << strip.error();
  EXPECT_EQ(strip.error().find(dir.path().string()), std::string::npos) << strip.error();
}

}  // namespace
}  // namespace morvane::desktop
