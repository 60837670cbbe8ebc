// Costs of the provider clients' stream path, against a loopback server:
//   - a 10 MB Chat Completions stream through a whole turn (libcurl, the line
//     reader and the chunk handler), beside `curl -N` reading the same stream
//     to /dev/null;
//   - the same 10 MB through the line reader and chunk handler alone;
//   - the time from the first byte of a line to its delta;
//   - how long Stop takes to end a turn during the 900 ms wait between
//     attempts and during a stalled stream (manual time: the latency).

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "ai/providers/openai_compat.hpp"
#include "tests/ai/providers/loopback_server.hpp"

namespace {

namespace ai = morvane::ai;
using morvane::ai::testing::LoopbackServer;
using Clock = std::chrono::steady_clock;

constexpr std::size_t stream_bytes = 10 * 1024 * 1024;

// About 10 MB of content deltas in 64 KiB writes.
std::vector<std::string> ten_megabyte_stream() {
  const std::string line = ai::testing::data_line(
      R"({"id":"x","object":"chat.completion.chunk","choices":[{"index":0,"delta":{"content":"The quick brown fox jumps over the lazy dog. "},"finish_reason":null}]})");
  std::string all;
  all.reserve(stream_bytes + line.size());
  while (all.size() < stream_bytes) all += line;
  all += ai::testing::data_line("[DONE]");
  std::vector<std::string> chunks;
  for (std::size_t at = 0; at < all.size(); at += 64 * 1024) chunks.push_back(all.substr(at, 64 * 1024));
  return chunks;
}

const std::vector<std::string>& stream_chunks() {
  static const std::vector<std::string> chunks = ten_megabyte_stream();
  return chunks;
}

const std::vector<ai::AgentMessage> conversation = {ai::UserMessage{"hi", {}}};

void BM_ChatTurn10MB(benchmark::State& state) {
  LoopbackServer server({ai::testing::sse(stream_chunks())});
  ai::ChatCompletionsClient client(server.url(), "m", std::nullopt);
  ai::CancelFlag cancel{false};
  for (auto _ : state) {
    std::size_t delivered = 0;
    auto out = client.run_turn(ai::TurnRequest{conversation, {}}, cancel,
                               [&](const ai::StreamDelta& d) { delivered += d.text.size(); });
    if (!out) state.SkipWithError(out.error().message().c_str());
    benchmark::DoNotOptimize(delivered);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream_bytes));
}
BENCHMARK(BM_ChatTurn10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlN10MB(benchmark::State& state) {
  if (std::system("command -v curl > /dev/null 2>&1") != 0) {
    state.SkipWithError("curl is not installed");
    return;
  }
  LoopbackServer server({ai::testing::sse(stream_chunks())});
  const std::string command = "curl -s -N -X POST -H 'Content-Type: application/json' -d '{}' -o /dev/null '" +
                              server.url("/chat/completions") + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream_bytes));
}
BENCHMARK(BM_CurlN10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LineReaderAndChunkHandler10MB(benchmark::State& state) {
  std::string all;
  for (const auto& c : stream_chunks()) all += c;
  for (auto _ : state) {
    ai::ChatStream stream;
    ai::SseLineReader reader;
    std::size_t delivered = 0;
    const ai::DeltaSink sink = [&](const ai::StreamDelta& d) { delivered += d.text.size(); };
    bool done = false;
    for (std::size_t at = 0; at < all.size() && !done; at += 8192) {
      reader.push(std::string_view(all).substr(at, 8192));
      for (auto next = ai::read_sse_line(reader); next.status == ai::SseLineReader::Status::Line;
           next = ai::read_sse_line(reader)) {
        auto step = stream.handle_line(next.line, sink);
        if (!step || *step == ai::ChatStream::Step::Done) {
          done = true;
          break;
        }
      }
    }
    benchmark::DoNotOptimize(stream.finish());
    benchmark::DoNotOptimize(delivered);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * all.size()));
}
BENCHMARK(BM_LineReaderAndChunkHandler10MB)->Unit(benchmark::kMillisecond);

// One line arriving in the buffer to its delta reaching the sink.
void BM_FirstByteToFirstDelta(benchmark::State& state) {
  const std::string line = ai::testing::data_line(R"({"choices":[{"delta":{"content":"Hello"}}]})");
  for (auto _ : state) {
    ai::ChatStream stream;
    ai::SseLineReader reader;
    bool seen = false;
    const ai::DeltaSink sink = [&](const ai::StreamDelta&) { seen = true; };
    reader.push(line);
    for (auto next = ai::read_sse_line(reader); !seen && next.status == ai::SseLineReader::Status::Line;
         next = ai::read_sse_line(reader)) {
      (void)stream.handle_line(next.line, sink);
    }
    benchmark::DoNotOptimize(seen);
  }
}
BENCHMARK(BM_FirstByteToFirstDelta);

// Request sent to first delta over loopback (a fresh connection each time).
void BM_RequestToFirstDelta(benchmark::State& state) {
  auto reply = ai::testing::sse({ai::testing::data_line(R"({"choices":[{"delta":{"content":"Hello"}}]})")});
  reply.stall = true;
  LoopbackServer server({reply});
  for (auto _ : state) {
    ai::ChatCompletionsClient client(server.url(), "m", std::nullopt);
    ai::CancelFlag cancel{false};
    Clock::time_point first;
    const auto start = Clock::now();
    (void)client.run_turn(ai::TurnRequest{conversation, {}}, cancel, [&](const ai::StreamDelta&) {
      first = Clock::now();
      cancel = true;
    });
    state.SetIterationTime(std::chrono::duration<double>(first - start).count());
    server.release_stalls();
  }
}
BENCHMARK(BM_RequestToFirstDelta)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

// Stop pressed 100 ms into the 900 ms wait after the second attempt.
void BM_CancelDuringRetryWait(benchmark::State& state) {
  for (auto _ : state) {
    ai::CancelFlag cancel{false};
    int attempts = 0;
    Clock::time_point raised;
    std::thread stopper;
    const auto result = ai::provider_retry(
        [&]() -> ai::AttemptResult {
          if (++attempts == 2) {
            stopper = std::thread([&] {
              std::this_thread::sleep_for(std::chrono::milliseconds(100));
              raised = Clock::now();
              cancel = true;
            });
          }
          return ai::AttemptReply{503, {}};
        },
        cancel, 500, ai::RetryWaits{0, 900});
    const auto ended = Clock::now();
    stopper.join();
    if (result) state.SkipWithError("the turn was not cancelled");
    state.SetIterationTime(std::chrono::duration<double>(ended - raised).count());
  }
}
BENCHMARK(BM_CancelDuringRetryWait)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Stop pressed 100 ms after a stream stopped sending.
void BM_CancelDuringStall(benchmark::State& state) {
  auto reply = ai::testing::sse({ai::testing::data_line(R"({"choices":[{"delta":{"content":"wait"}}]})")});
  reply.stall = true;
  LoopbackServer server({reply});
  for (auto _ : state) {
    ai::ChatCompletionsClient client(server.url(), "m", std::nullopt);
    ai::CancelFlag cancel{false};
    Clock::time_point raised;
    std::thread stopper;
    const auto result = client.run_turn(ai::TurnRequest{conversation, {}}, cancel, [&](const ai::StreamDelta&) {
      stopper = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        raised = Clock::now();
        cancel = true;
      });
    });
    const auto ended = Clock::now();
    stopper.join();
    if (result) state.SkipWithError("the turn was not cancelled");
    state.SetIterationTime(std::chrono::duration<double>(ended - raised).count());
    server.release_stalls();
  }
}
BENCHMARK(BM_CancelDuringStall)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
