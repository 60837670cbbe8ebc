#pragma once
// What the Chat Completions client reads of one stream chunk: the first
// choice's finish reason, its content delta and its tool-call fragments.
//
// `chat_chunk_fields_fast` reads them straight from the text in one pass for
// the shapes servers send; for anything else (an error, an escape it does not
// decode, a repeated member, a number it does not read) it declines and the
// caller reads the chunk through the JSON tree with `chat_chunk_fields`. Both
// give the same fields for every text the fast reader accepts.
//
// Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace morvane::ai {

struct ChunkToolCall {
  std::uint64_t index = 0;  // 0 unless the fragment's "index" is a non-negative integer
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> arguments;
  friend bool operator==(const ChunkToolCall&, const ChunkToolCall&) = default;
};

struct ChunkFields {
  std::optional<std::string> finish_reason;
  std::optional<std::string> content;
  std::vector<ChunkToolCall> tool_calls;  // the object elements of "tool_calls", in order
  friend bool operator==(const ChunkFields&, const ChunkFields&) = default;
};

ChunkFields chat_chunk_fields(const json::Value& chunk);
std::optional<ChunkFields> chat_chunk_fields_fast(std::string_view payload);

}  // namespace morvane::ai
