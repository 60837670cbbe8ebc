// Feeds arbitrary bytes to the Chat Completions stream reader: first as one
// chunk payload, then as a whole body split into lines (cut into two pushes
// at a point the input chooses). Whatever the bytes, reading must not crash,
// and a turn that succeeds must have passed exactly its answer text to the
// delta sink. The one-pass chunk reader must agree with the tree reader on
// every payload it accepts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ai/providers/chat_chunk.hpp"
#include "ai/providers/openai_compat.hpp"
#include "fuzz/fuzz_support.hpp"

namespace ai = morvane::ai;
using morvane::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string delivered;
  const ai::DeltaSink sink = [&](const ai::StreamDelta& d) {
    check(!d.text.empty() && d.kind == ai::StreamDelta::Kind::Text);
    delivered += d.text;
  };

  if (const auto fast = ai::chat_chunk_fields_fast(input)) {
    const auto tree = ai::parse_json_value(input);
    check(tree.has_value() && *fast == ai::chat_chunk_fields(*tree));
  }

  {
    ai::ChatStream stream;
    (void)stream.handle_chunk(input, sink);
    const auto out = stream.finish();
    if (out) check(out->text == delivered);
  }

  delivered.clear();
  ai::ChatStream stream;
  ai::SseLineReader reader;
  const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  bool failed = false;
  bool done = false;
  auto drain = [&] {
    while (!failed && !done) {
      const auto next = ai::read_sse_line(reader);
      if (next.status == ai::SseLineReader::Status::NeedMore || next.status == ai::SseLineReader::Status::End) return;
      if (next.status == ai::SseLineReader::Status::Error) {
        failed = true;
        return;
      }
      const auto step = stream.handle_line(next.line, sink);
      failed = !step;
      done = step && *step == ai::ChatStream::Step::Done;
    }
  };
  reader.push(input.substr(0, cut));
  drain();
  reader.push(input.substr(cut));
  drain();
  reader.finish();
  drain();
  if (!failed) {
    const auto out = stream.finish();
    if (out) {
      check(out->text == delivered);
      check(out->tool_calls.size() <= ai::max_tool_call_index + 1);
    }
  }
  return 0;
}
