#pragma once
// The edit tool catalogue: the 47 edit tools offered to the model, each with
// its name, its description for the model and the JSON Schema of its argument
// record as its parameters, in the order of the `WireCommand` variants; and
// the tool spec of `describe_project`, the argument-less tool by which the model
// asks for the project's state.
//
// The list goes out with every model request of a prompt's run, and providers
// cache identical request prefixes, so every call builds the same bytes.
// Everything is built anew on each call; nothing is cached.
//
// The record type is the providers' tool spec: any aggregate of
// {name, description, parameters} (texts and a JSON value), so this module
// does not depend on the provider layer. Pure; any thread.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ai/wire/parse_wire_command.hpp"
#include "ai/wire/wire_command.hpp"
#include "core/json.hpp"

namespace morvane::ai::wire {

// The description of each edit tool, by catalogue position.
extern const std::array<std::string_view, wire_tool_count> edit_tool_descriptions;

inline constexpr std::string_view describe_project_name = "describe_project";
extern const std::string_view describe_project_description;

// {"properties": {}, "type": "object"}.
json::Value describe_project_parameters();

template <class Spec>
std::vector<Spec> edit_tool_catalogue() {
  std::vector<Spec> specs;
  specs.reserve(wire_tool_count);
  for (std::size_t i = 0; i < wire_tool_count; ++i)
    specs.push_back(Spec{std::string(wire_tool_names[i]), std::string(edit_tool_descriptions[i]),
                         wire_parameters_schema(i)});
  return specs;
}

template <class Spec>
Spec describe_project_spec() {
  return Spec{std::string(describe_project_name), std::string(describe_project_description),
              describe_project_parameters()};
}

}  // namespace morvane::ai::wire
