// Costs of reading edit tool calls: parsing a corpus of about 200 valid and
// invalid calls (the JSON trees are built beforehand; each iteration reads a
// copy, as the agent core does), and building and writing every tool's
// argument schema.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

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
  };
  std::vector<std::pair<std::string, json::Value>> out;
  for (int round = 0; round < 8; ++round)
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

void BM_BuildAndWriteSchemas(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (std::size_t t = 0; t < wire::wire_tool_count; ++t) bytes += wire::wire_parameters_schema(t).dump().size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetLabel(std::to_string(bytes) + " bytes");
}
BENCHMARK(BM_BuildAndWriteSchemas);

}  // namespace
