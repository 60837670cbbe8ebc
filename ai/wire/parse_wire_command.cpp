#include "ai/wire/parse_wire_command.hpp"

#include <utility>

#include <fmt/format.h>

#include "ai/wire/clip_timeline_commands.hpp"
#include "ai/wire/effect_transition_commands.hpp"
#include "ai/wire/keyframe_speed_audio_commands.hpp"
#include "ai/wire/look_commands.hpp"
#include "ai/wire/marker_canvas_commands.hpp"
#include "ai/wire/track_commands.hpp"

namespace morvane::ai::wire {
namespace {

constexpr std::string_view generator_hint =
    " ('generator' must be a tagged object: {\"type\": \"text\", \"content\": \"Hello\"} or {\"type\": \"solid\", "
    "\"rgba\": [0, 0, 0, 255]} or {\"type\": \"shape\", \"shape\": \"ellipse\", \"rgba\": [255, 0, 0, 255]})";

using Reader = json::Result<WireCommand> (*)(Value&);
using SchemaFn = Schema (*)();

template <std::size_t I>
json::Result<WireCommand> read_command(Value& arguments) {
  using R = std::variant_alternative_t<I, WireCommand>;
  static_assert(WireRecord<R>::declared, "every edit tool has a member table");
  auto record = read_record<R>(arguments);
  if (!record) return std::unexpected(std::move(record).error());
  return WireCommand{std::in_place_index<I>, std::move(*record)};
}

template <std::size_t I>
Schema command_schema() {
  return build_parameters_schema<std::variant_alternative_t<I, WireCommand>>();
}

template <std::size_t... I>
constexpr std::array<Reader, sizeof...(I)> make_readers(std::index_sequence<I...>) {
  return {&read_command<I>...};
}

template <std::size_t... I>
constexpr std::array<SchemaFn, sizeof...(I)> make_schemas(std::index_sequence<I...>) {
  return {&command_schema<I>...};
}

constexpr auto readers = make_readers(std::make_index_sequence<wire_tool_count>{});
constexpr auto schemas = make_schemas(std::make_index_sequence<wire_tool_count>{});

std::string unknown_tool(std::string_view tool_name) {
  std::string text = fmt::format("unknown tool '{}'; available tools: ", printable_name(tool_name));
  for (std::size_t i = 0; i < wire_tool_names.size(); ++i) {
    if (i > 0) text += ", ";
    text += wire_tool_names[i];
  }
  return text;
}

}  // namespace

std::expected<WireCommand, std::string> parse_wire_command(std::string_view tool_name, json::Value arguments) {
  std::size_t index = 0;
  while (index < wire_tool_names.size() && wire_tool_names[index] != tool_name) ++index;
  if (index == wire_tool_names.size()) return std::unexpected(unknown_tool(tool_name));
  auto command = readers[index](arguments);
  if (command) return std::move(*command);
  const bool takes_generator = tool_name == "add_generated" || tool_name == "set_generator";
  return std::unexpected(fmt::format("invalid arguments for {}: {}{}", tool_name, command.error().text,
                                     takes_generator ? generator_hint : std::string_view{}));
}

json::Value wire_parameters_schema(std::size_t tool_index) { return schemas.at(tool_index)(); }

}  // namespace morvane::ai::wire
