// The agent loop's own costs, with a scripted provider and sandbox:
// - building one request over a 200-message history carrying 24 MiB of
//   images (history messages are cloned into the request; image bytes must
//   be shared, not copied): time, and the heap the request adds while alive;
// - one prompt whose first turn makes 50 edit calls, beside the same prompt
//   answered at once (the set-up: tool list, system prompt, snapshot).

#include <malloc.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "ai/agent/loop.hpp"

namespace {

using namespace morvane;
using namespace morvane::ai;

constexpr std::size_t history_messages = 200;
constexpr std::size_t image_count = 24;
constexpr std::size_t image_bytes = 1024 * 1024;

std::vector<AgentMessage> heavy_history() {
  std::vector<AgentMessage> history;
  std::size_t images_left = image_count;
  for (std::size_t i = 0; history.size() < history_messages; ++i) {
    history.push_back(UserMessage{"Please tighten the cut around the second interview answer, number " +
                                      std::to_string(i),
                                  {}});
    ToolCall call{"call_" + std::to_string(i), "media_preview_frame", json::Value::parse(R"({"at":12.5})")};
    history.push_back(AssistantMessage{"Looking at the frame first.", {call}});
    ToolResultMessage result{call.id, "frame at 12.50s", {}};
    if (images_left > 0) {
      --images_left;
      result.attachments.push_back(ImageAttachment{
          "image/png", "frame " + std::to_string(i),
          std::make_shared<const std::vector<std::uint8_t>>(image_bytes, static_cast<std::uint8_t>(i))});
    }
    history.push_back(std::move(result));
    history.push_back(AssistantMessage{"Trimmed clip 12 by 0.40s.", {}});
  }
  history.resize(history_messages);
  return history;
}

std::size_t heap_in_use() { return mallinfo2().uordblks; }

// Answers at once; notes how much heap the live request holds and whether
// any image was copied instead of shared.
class MeasuringProvider : public ModelProvider {
 public:
  const std::vector<AgentMessage>* history = nullptr;
  std::size_t heap_before = 0;
  std::size_t request_heap = 0;
  std::size_t copied_images = 0;

  TurnResult stream_turn(const TurnRequest& request, const CancelFlag&, const DeltaSink&) override {
    request_heap = heap_in_use() - heap_before;
    for (std::size_t i = 0; i < history->size(); ++i) {
      const auto* sent = std::get_if<ToolResultMessage>(&request.messages[i + 1]);
      const auto* kept = std::get_if<ToolResultMessage>(&(*history)[i]);
      if (!sent || !kept) continue;
      for (std::size_t k = 0; k < kept->attachments.size(); ++k)
        if (sent->attachments[k].data != kept->attachments[k].data) ++copied_images;
    }
    TurnOutput out;
    out.text = "done";
    out.stop = TurnStop::Completed;
    return out;
  }
};

class ScriptedTurns : public ModelProvider {
 public:
  std::size_t edit_calls = 0;
  std::size_t turn = 0;

  TurnResult stream_turn(const TurnRequest&, const CancelFlag&, const DeltaSink&) override {
    TurnOutput out;
    if (turn++ == 0 && edit_calls > 0) {
      for (std::size_t i = 0; i < edit_calls; ++i)
        out.tool_calls.push_back(ToolCall{"call_" + std::to_string(i), "add_marker",
                                          json::Value::parse(R"({"at":1.5,"name":"Beat"})")});
      out.stop = TurnStop::ToolCalls;
    } else {
      out.text = "done";
      out.stop = TurnStop::Completed;
    }
    return out;
  }
};

class QuietSandbox : public AgentSandbox {
 public:
  std::uint64_t next = 1;
  AgentSnapshot snapshot() override {
    AgentSnapshot s;
    s.name = "bench";
    s.frame_rate_fps = 30;
    return s;
  }
  std::vector<HostToolSpec> sense_tool_specs() override { return {}; }
  std::expected<ToolOutput, ToolFailure> run_sense_tool(const std::string&, const json::Value&,
                                                        const CancelFlag&) override {
    return ToolOutput{};
  }
  std::expected<void, ToolFailure> check_project_call(const std::string&, const json::Value&) override { return {}; }
  std::expected<void, ToolFailure> reconcile_after_host_call(const std::string&, const json::Value&,
                                                             const std::expected<ToolOutput, ToolFailure>&) override {
    return {};
  }
  std::expected<engine::EditChange, ToolFailure> apply_command(const wire::WireCommand&) override {
    return engine::EditChange{engine::EditChange::CreatedMarker{models::MarkerId{next++}}};
  }
  std::expected<void, ToolFailure> validate_command(const wire::WireCommand&) override { return {}; }
  void begin_group() override {}
  void commit_group() override {}
  void rollback_group() override {}
};

class NoHost : public ToolHost {
 public:
  std::vector<HostToolSpec> host_tool_specs() override { return {}; }
  std::expected<void, ToolFailure> prepare_host_call(const std::string&, const json::Value&, ToolEffect,
                                                     const CancelFlag&) override {
    return {};
  }
  std::expected<ToolOutput, ToolFailure> dispatch_host_tool(const std::string&, const json::Value&,
                                                            const CancelFlag&) override {
    return ToolOutput{};
  }
};

void BM_RequestOverImageHistory(benchmark::State& state) {
  const std::vector<AgentMessage> history = heavy_history();
  MeasuringProvider provider;
  provider.history = &history;
  QuietSandbox sandbox;
  NoHost host;
  const AgentLimits limits;
  CancelFlag cancel{false};
  std::size_t peak = 0;
  for (auto _ : state) {
    provider.heap_before = heap_in_use();
    auto result = run_agent_loop(provider, sandbox, host, {}, {}, history, "one more pass", limits, cancel, {});
    benchmark::DoNotOptimize(result);
    peak = std::max(peak, provider.request_heap);
  }
  state.counters["request_heap_KiB"] = static_cast<double>(peak) / 1024.0;
  state.counters["image_MiB_in_history"] = static_cast<double>(image_count * image_bytes) / (1024.0 * 1024.0);
  state.counters["images_copied"] = static_cast<double>(provider.copied_images);
}
BENCHMARK(BM_RequestOverImageHistory)->Unit(benchmark::kMicrosecond);

// The history part alone: clone into a request and fit the image budget.
void BM_CloneHistoryIntoRequest(benchmark::State& state) {
  const std::vector<AgentMessage> history = heavy_history();
  for (auto _ : state) {
    std::vector<AgentMessage> request;
    request.reserve(history.size() + 2);
    request.push_back(SystemMessage{"system"});
    request.insert(request.end(), history.begin(), history.end());
    request.push_back(UserMessage{"one more pass", {}});
    fit_request_images(request, 25, 24 * 1024 * 1024);
    benchmark::DoNotOptimize(request.data());
  }
}
BENCHMARK(BM_CloneHistoryIntoRequest)->Unit(benchmark::kMicrosecond);

void BM_PromptWithEditCalls(benchmark::State& state) {
  QuietSandbox sandbox;
  NoHost host;
  const AgentLimits limits;
  CancelFlag cancel{false};
  std::size_t applied = 0;
  for (auto _ : state) {
    ScriptedTurns provider;
    provider.edit_calls = static_cast<std::size_t>(state.range(0));
    auto result = run_agent_loop(provider, sandbox, host, {}, {}, {}, "add beats", limits, cancel, {});
    applied = result.applied.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["edits_applied"] = static_cast<double>(applied);
}
BENCHMARK(BM_PromptWithEditCalls)->Arg(0)->Arg(50)->Unit(benchmark::kMicrosecond);

}  // namespace
