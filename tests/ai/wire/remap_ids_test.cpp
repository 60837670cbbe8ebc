#include "ai/wire/remap_ids.hpp"

#include <gtest/gtest.h>

#include "tests/ai/wire/wire_test_support.hpp"

namespace morvane::ai::wire {
namespace {

using namespace wire_testing;

WireCommand command(std::string_view tool, std::string_view arguments) {
  auto parsed = parse_wire_command(tool, parse_json(arguments));
  EXPECT_TRUE(parsed) << tool << ": " << (parsed ? "" : parsed.error());
  return parsed ? std::move(*parsed) : WireCommand{};
}

struct RemapCase {
  std::string tool;
  std::string before;  // every id is 1
  std::string after;   // clips map to 100, tracks to 200, markers to 300
};

// Every key of every map is 1, so a member looked up in the wrong map, or a
// media id looked up at all, shows.
TEST(RemapWireCommandIds, EachMemberUsesOnlyTheMapOfItsKind) {
  const IdMap clips{{1, 100}}, tracks{{1, 200}}, markers{{1, 300}};
  const std::vector<RemapCase> cases{
      {"add_track", R"({"kind":"video","name":"V","index":1})", R"({"kind":"video","name":"V","index":1})"},
      {"add_clip", "[1,1,0,1,0]", "[200,1,0,1,0]"},
      {"extract_audio", "[1,1]", "[100,200]"},
      {"duplicate_clip", "[1,1,0]", "[100,200,0]"},
      {"add_generated", R"([1,["text","a"],0,1])", R"([200,["text","a"],0,1])"},
      {"set_generator", R"([1,["solid",[1,1,1,1]]])", R"([100,["solid",[1,1,1,1]]])"},
      {"set_clip_transform", "[1,1]", "[100,1]"},
      {"set_clip_crop", "[1]", "[100]"},
      {"add_effect", R"([1,"vignette"])", R"([100,"vignette"])"},
      {"remove_effect", "[1,1]", "[100,1]"},
      {"move_effect", "[1,1,1]", "[100,1,1]"},
      {"set_effect_param", R"([1,1,"radius",1])", R"([100,1,"radius",1])"},
      {"add_transition", R"([1,"slide"])", R"([100,"slide"])"},
      {"remove_transition", "[1]", "[100]"},
      {"set_transition", "[1,1]", "[100,1]"},
      {"set_param_keyframe", R"([1,"scale",1,1])", R"([100,"scale",1,1])"},
      {"remove_param_keyframe", R"([1,"scale",1])", R"([100,"scale",1])"},
      {"set_param_constant", R"([1,"scale",1])", R"([100,"scale",1])"},
      {"set_clip_speed", "[1,1]", "[100,1]"},
      {"set_speed_curve", R"([1,"lull"])", R"([100,"lull"])"},
      {"set_clip_pitch", "[1,true]", "[100,true]"},
      {"set_clip_audio", "[1,1]", "[100,1]"},
      {"set_denoise", "[1,true]", "[100,true]"},
      {"set_clip_mask", R"([1,["star",1]])", R"([100,["star",1]])"},
      {"set_clip_chroma", "[1,[[1,1,1],1]]", "[100,[[1,1,1],1]]"},
      {"set_clip_stabilize", "[1,null]", "[100,null]"},
      {"set_clip_filter", R"([1,["noir",1]])", R"([100,["noir",1]])"},
      {"set_clip_adjustments", "[1,1]", "[100,1]"},
      {"set_clip_animation", R"([1,"in","pulse"])", R"([100,"in","pulse"])"},
      {"set_audio_role", R"([1,"sfx"])", R"([100,"sfx"])"},
      {"split_clip", "[1,1]", "[100,1]"},
      {"trim_clip", "[1,1,1]", "[100,1,1]"},
      {"move_clip", "[1,1,1]", "[100,200,1]"},
      {"remove_clip", "[1]", "[100]"},
      {"remove_track", "[1]", "[200]"},
      {"set_track_enabled", "[1,true]", "[200,true]"},
      {"set_track_muted", "[1,true]", "[200,true]"},
      {"set_track_locked", "[1,true]", "[200,true]"},
      {"ripple_delete", "[1]", "[100]"},
      {"shift_clips", "[1,1,1]", "[200,1,1]"},
      {"ripple_insert", "[1,1,1,1,1]", "[200,1,1,1,1]"},
      {"link_clips", "[[1,5,1]]", "[[100,5,100]]"},
      {"unlink_clips", "[[1]]", "[[100]]"},
      {"add_marker", R"([1,"m","red"])", R"([1,"m","red"])"},
      {"remove_marker", "[1]", "[300]"},
      {"set_marker", "[1,1]", "[300,1]"},
      {"set_canvas", R"(["auto",[1,1,1]])", R"(["auto",[1,1,1]])"},
  };
  ASSERT_EQ(cases.size(), wire_tool_count);
  for (const auto& c : cases) {
    WireCommand rewritten = command(c.tool, c.before);
    remap_wire_command_ids(rewritten, clips, tracks, markers);
    EXPECT_EQ(rewritten, command(c.tool, c.after)) << c.tool;
  }
}

TEST(RemapWireCommandIds, RewritesOnlyWhatTheMapsHold) {
  const IdMap clips{{101, 201}}, tracks{{11, 21}}, none;
  const struct {
    std::string tool, before, after;
    const char* why;
  } cases[] = {
      {"move_clip", R"({"clip":101,"to_track":11,"start":0})", R"({"clip":201,"to_track":21,"start":0})", "both"},
      {"move_clip", R"({"clip":101,"to_track":12,"start":0})", R"({"clip":201,"to_track":12,"start":0})",
       "only the created clip"},
      {"move_clip", R"({"clip":7,"to_track":101,"start":0})", R"({"clip":7,"to_track":101,"start":0})",
       "a clip-map key in a track member stays"},
      {"remove_clip", R"({"clip":11})", R"({"clip":11})", "a track-map key in a clip member stays"},
      {"link_clips", "[[101,5,101]]", "[[201,5,201]]", "lists element by element, repeats included"},
      {"add_clip", R"({"track":11,"media":101,"source_start":0,"source_duration":1,"start":0})",
       R"({"track":21,"media":101,"source_start":0,"source_duration":1,"start":0})", "media is never rewritten"},
      {"ripple_insert", "[12,11,0,1,0]", "[12,11,0,1,0]", "media is never rewritten"},
  };
  for (const auto& c : cases) {
    WireCommand rewritten = command(c.tool, c.before);
    remap_wire_command_ids(rewritten, clips, tracks, none);
    EXPECT_EQ(rewritten, command(c.tool, c.after)) << c.why;
  }
  const IdMap chained{{101, 201}, {201, 301}};
  WireCommand once = command("remove_clip", "[101]");
  remap_wire_command_ids(once, chained, none, none);
  EXPECT_EQ(once, command("remove_clip", "[201]")) << "a replacement is not looked up again";
}

TEST(RemapWireCommandIds, StagedEditsCarryTheirCreatedObject) {
  StagedEdit edit{models::ClipId{5}, command("add_clip", "[1,2,0,1,0]")};
  StagedEdit copy = edit;
  ASSERT_TRUE(copy.created.has_value());
  EXPECT_EQ(std::get<models::ClipId>(*copy.created), models::ClipId{5});
  EXPECT_EQ(copy.command, edit.command);
}

}  // namespace
}  // namespace morvane::ai::wire
