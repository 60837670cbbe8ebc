// Feeds an edit tool call to the assistant's command reader: the first line of
// the input is the tool name (a byte picks one of the real names when the
// line is a single character), the rest is the argument text. Whatever the
// input, reading never crashes, and every refusal is one line beginning
// "unknown tool" or "invalid arguments for".

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ai/wire/parse_wire_command.hpp"
#include "core/json.hpp"
#include "fuzz/fuzz_support.hpp"

namespace wire = morvane::ai::wire;
namespace json = morvane::json;
using morvane::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t line_end = input.find('\n');
  std::string_view name = input.substr(0, line_end);
  const std::string_view text = line_end == std::string_view::npos ? std::string_view{} : input.substr(line_end + 1);
  if (name.size() == 1) name = wire::wire_tool_names[static_cast<unsigned char>(name[0]) % wire::wire_tool_count];

  auto arguments = json::parse(text);
  if (!arguments) return 0;
  const auto command = wire::parse_wire_command(name, std::move(*arguments));
  if (command) {
    check(wire::wire_tool_names[command->index()] == name);
    return 0;
  }
  const std::string& line = command.error();
  check(line.starts_with("unknown tool") || line.starts_with("invalid arguments for"));
  check(line.find('\n') == std::string::npos && line.find('\r') == std::string::npos);
  return 0;
}
