// Feeds arbitrary bytes to the Responses event reader, and the same bytes as
// a stream body (one event per line) to the turn's event handling. Reading
// must never crash; an event that reads must read the same once more.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ai/providers/openai_responses.hpp"
#include "fuzz/fuzz_support.hpp"

namespace ai = morvane::ai;
using morvane::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto event = ai::parse_responses_sse_event(input)) {
    auto again = ai::parse_responses_sse_event(input);
    check(again && *again == *event);
  }

  std::string text;
  const ai::DeltaSink sink = [&](const ai::StreamDelta& d) {
    check(!d.text.empty());
    if (d.kind == ai::StreamDelta::Kind::Text) text += d.text;
  };
  ai::ResponsesStream stream;
  ai::SseLineReader reader;
  reader.push(input);
  reader.finish();
  for (;;) {
    const auto next = ai::read_sse_line(reader);
    if (next.status != ai::SseLineReader::Status::Line) break;
    const auto step = stream.handle_line(next.line, sink);
    if (!step) return 0;
    if (*step == ai::ResponsesStream::Step::Stop) break;
  }
  if (auto finished = stream.finish(sink)) check(finished->output.text == text);
  return 0;
}
