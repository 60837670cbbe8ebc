// Validated commands carried out by the edit engine: the actions validation
// builds are the ones the engine expects (rates, ranges, complete records).

#include <gtest/gtest.h>

#include <string>

#include "ai/agent/summaries.hpp"
#include "ai/validate/command.hpp"
#include "ai/wire/parse_wire_command.hpp"
#include "tests/engine/support.hpp"

namespace morvane::ai {
namespace {

using engine::testing::Bench;

// Validates the call against the engine's project and applies it; the summary
// of the applied edit, or the first failure.
std::string run(Bench& bench, std::string_view tool, std::string arguments) {
  auto json = json::parse(arguments);
  if (!json) return "bad json";
  auto command = wire::parse_wire_command(tool, std::move(*json));
  if (!command) return command.error();
  auto action = validate_wire_command(bench.engine.project, *command);
  if (!action) return "rejected: " + action.error();
  auto outcome = bench.engine.apply(std::move(*action));
  if (!outcome) return "engine: " + outcome.error().message();
  const engine::EditChange* change = outcome->edit();
  return summarize_edit(*command, change != nullptr ? std::optional(*change) : std::nullopt);
}

TEST(ValidatedCommands, TheEngineCarriesThemOut) {
  Bench bench;
  const auto main = bench.track(models::TrackKind::Video, "Main");
  const std::string lane = std::to_string(main.value);
  const std::string video = std::to_string(bench.video.value);

  const std::string added = run(bench, "add_track", R"({"kind":"audio","name":"Music"})");
  ASSERT_TRUE(added.starts_with("added audio track 'music' (track ")) << added;
  const std::string audio_lane = added.substr(added.rfind(' ') + 1, added.size() - added.rfind(' ') - 2);

  const std::string placed = run(bench, "add_clip",
                                 R"({"track":)" + lane + R"(,"media":)" + video +
                                     R"(,"source_start":1,"source_duration":4,"start":0})");
  ASSERT_NE(placed.find("(new clip "), std::string::npos) << placed;
  const std::string clip = placed.substr(placed.rfind(' ') + 1, placed.size() - placed.rfind(' ') - 2);
  const models::Clip& placed_clip = bench.at(models::ClipId{std::stoull(clip)});
  EXPECT_EQ(placed_clip.timeline.duration.value, 120);

  const std::string steps[][2] = {
      {"set_clip_transform", R"({"clip":)" + clip + R"(,"scale":0.5,"opacity":0.8})"},
      {"set_clip_crop", R"({"clip":)" + clip + R"(,"left":0.1,"flip_h":true})"},
      {"add_effect", R"({"clip":)" + clip + R"(,"effect":"vignette"})"},
      {"set_effect_param", R"({"clip":)" + clip + R"(,"index":0,"param":"amount","value":0.3})"},
      {"set_param_keyframe", R"({"clip":)" + clip + R"(,"param":"position","at":1,"position":[0.1,0.2]})"},
      {"set_clip_speed", R"({"clip":)" + clip + R"(,"speed":2})"},
      {"set_clip_audio", R"({"clip":)" + clip + R"(,"volume":0.5,"fade_in":0.5})"},
      {"set_clip_mask", R"({"clip":)" + clip + R"(,"mask":{"kind":"circle","feather":0.2}})"},
      {"set_clip_filter", R"({"clip":)" + clip + R"(,"filter":{"id":"warm"}})"},
      {"set_clip_adjustments", R"({"clip":)" + clip + R"(,"contrast":0.2})"},
      {"extract_audio", R"({"clip":)" + clip + R"(,"track":)" + audio_lane + "}"},
      {"split_clip", R"({"clip":)" + clip + R"(,"at":1})"},
      {"shift_clips", R"({"track":)" + lane + R"(,"from":0,"delta":0.5})"},
      {"add_marker", R"({"at":1,"name":"Beat","color":"red"})"},
      {"set_canvas", R"({"aspect":"9:16"})"},
  };
  for (const auto& [tool, arguments] : steps) {
    const std::string result = run(bench, tool, arguments);
    EXPECT_FALSE(result.starts_with("rejected") || result.starts_with("engine") || result.starts_with("invalid"))
        << tool << " " << arguments << ": " << result;
  }
  EXPECT_EQ(bench.engine.project.timeline.markers.size(), 1u);
  const models::Clip& video_clip = bench.at(models::ClipId{std::stoull(clip)});
  const models::Clip* companion = linked_audio_companion(bench.engine.project, video_clip);
  ASSERT_NE(companion, nullptr) << "extract_audio linked an audio-lane clip";
  const std::string sound = std::to_string(companion->id.value);
  EXPECT_EQ(run(bench, "set_clip_audio", R"({"clip":)" + clip + R"(,"volume":0.5})"),
            "rejected: clip " + clip + " is not on an audio lane; its audio plays through linked clip " + sound +
                " \u2014 call set_clip_audio on clip " + sound + " instead");
  EXPECT_EQ(run(bench, "set_clip_audio", R"({"clip":)" + sound + R"(,"volume":0.5})"),
            "set clip " + sound + " volume 50%");
}

}  // namespace
}  // namespace morvane::ai
