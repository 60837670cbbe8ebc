// Costs of reading edit tool calls: parsing a corpus of about 200 valid and
// invalid calls covering all 47 tools (the JSON trees are built beforehand;
// each iteration reads a copy, as the agent core does), and building and
// writing the whole edit tool catalogue, which goes out with every request.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "ai/wire/edit_tool_catalogue.hpp"
#include "ai/wire/parse_wire_command.hpp"
#include "core/json.hpp"

namespace {

namespace wire = morvane::ai::wire;
namespace json = morvane::json;

std::vector<std::pair<std::string, json::Value>> corpus() {
  const std::vector<std::pair<std::string, std::string>> calls{
      {"add_track", R"({"kind":"audio","name":"Music"})"},
      {"add_track", R"(["text","Titles",2])"},
      {"add_track", R"({"kind":"Video","name":"V"})"},
      {"add_clip", R"({"track":1,"media":2,"source_start":0.5,"source_duration":3,"start":3})"},
      {"add_clip", R"({"track":1,"media":2.0,"source_start":0,"source_duration":1,"start":0})"},
      {"extract_audio", "[4,5]"},
      {"duplicate_clip", R"({"clip":1,"to_track":2,"start":1.5})"},
      {"duplicate_clip", R"({"clip":1,"to_track":2,"track":3})"},
      {"add_generated", R"({"track":1,"generator":{"type":"text","content":"Hello"},"start":0,"duration":2})"},
      {"add_generated", R"({"generator":{"type":"text","content":"Hello"},"start":0,"duration":2})"},
      {"set_generator", R"({"clip":9,"generator":{"type":"shape","shape":"ellipse","rgba":[255,0,0,255],"width":400}})"},
      {"set_generator", R"({"clip":9,"generator":"text"})"},
      {"split_clip", "[7,2.5]"},
      {"split_clip", "[7]"},
      {"trim_clip", R"({"clip":1,"start":2,"duration":3})"},
      {"move_clip", R"({"clip":1,"to_track":2,"start":0})"},
      {"remove_clip", R"({"clip":-1})"},
      {"remove_track", R"({"track":3,"extra":1})"},
      {"set_track_muted", R"({"track":1,"muted":"true"})"},
      {"ripple_delete", "[7]"},
      {"shift_clips", R"({"track":1,"from":2,"delta":-1.5})"},
      {"ripple_insert", "[1,2,0.5,1,4]"},
      {"link_clips", R"({"clips":[1,2,3,4]})"},
      {"unlink_clips", R"({"clips":[1,"2"]})"},
      {"add_text", "{}"},
      {"set_clip_transform", R"({"clip":7,"position_x":0.25,"scale":1.5,"opacity":0.5})"},
      {"set_clip_crop", R"([7,0.1,0.1,null,null,true])"},
      {"add_effect", R"({"clip":7,"effect":"vignette"})"},
      {"remove_effect", R"({"clip":7,"index":-1})"},
      {"move_effect", "[7,0,2]"},
      {"set_effect_param", R"({"clip":7,"index":0,"param":"radius","value":4})"},
      {"add_transition", R"({"clip":7,"transition":"crossfade"})"},
      {"remove_transition", "[7,1]"},
      {"set_transition", R"({"clip":7,"seconds":0.5})"},
      {"set_param_keyframe", R"([7,"position",1.5,null,[0.25,-0.1],"ease_out"])"},
      {"remove_param_keyframe", R"({"clip":7,"param":"Scale","at":1})"},
      {"set_param_constant", R"({"clip":7,"param":"opacity","value":0.5})"},
      {"set_clip_speed", R"({"clip":7,"speed":2,"reversed":true})"},
      {"set_speed_curve", R"({"clip":7,"preset":"ramp_up"})"},
      {"set_clip_pitch", "[7]"},
      {"set_clip_audio", R"({"clip":7,"volume":0.5,"fade_in":1})"},
      {"set_denoise", R"({"clip":7,"denoise":true})"},
      {"set_clip_mask", R"({"clip":7,"mask":{"kind":"circle","feather":0.2}})"},
      {"set_clip_chroma", R"({"clip":7,"chroma":{"rgb":[0,255,0],"strength":0.4}})"},
      {"set_clip_stabilize", "[7]"},
      {"set_clip_filter", R"({"clip":7,"filter":{"id":"noir","intensity":0.5}})"},
      {"set_clip_adjustments", R"({"clip":7,"brightness":0.1,"contrast":-0.2})"},
      {"set_clip_animation", R"({"clip":7,"slot":"in","animation":"fade_in"})"},
      {"set_audio_role", R"({"clip":7,"role":"SFX"})"},
      {"set_track_enabled", "[3,true]"},
      {"set_track_locked", R"({"track":3,"locked":false})"},
      {"add_marker", R"({"at":3,"name":"Drop","color":"teal"})"},
      {"remove_marker", R"({"marker":"7"})"},
      {"set_marker", R"({"marker":1,"color":{"red":null}})"},
      {"set_canvas", R"({"aspect":"9:16","background":[18,18,18]})"},
  };
  std::vector<std::pair<std::string, json::Value>> out;
  for (int round = 0; round < 4; ++round)
    for (const auto& [tool, text] : calls) out.emplace_back(tool, *json::parse(text));
  return out;
}

void BM_ParseWireCommand(benchmark::State& state) {
  const auto calls = corpus();
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& [tool, arguments] = calls[i];
    auto command = wire::parse_wire_command(tool, arguments);
    benchmark::DoNotOptimize(command);
    i = (i + 1) % calls.size();
  }
  state.SetLabel(std::to_string(calls.size()) + " calls");
}
BENCHMARK(BM_ParseWireCommand);

struct Spec {
  std::string name;
  std::string description;
  json::Value parameters;
};

// Written as the request carries it: name, description and parameters of
// every tool, the parameters compact.
void BM_BuildAndWriteCatalogue(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const Spec& spec : wire::edit_tool_catalogue<Spec>())
      bytes += spec.name.size() + spec.description.size() + spec.parameters.dump().size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetLabel(std::to_string(bytes) + " bytes");
}
BENCHMARK(BM_BuildAndWriteCatalogue)->Unit(benchmark::kMicrosecond);

}  // namespace
