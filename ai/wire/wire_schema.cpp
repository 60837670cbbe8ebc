#include "ai/wire/wire_schema.hpp"

#include <algorithm>
#include <string>

namespace morvane::ai::wire {
namespace {

Schema typed(std::string_view type) { return Schema::object({{"type", type}}); }

bool type_admits(const Schema& schema, std::string_view word) {
  const auto it = schema.find("type");
  if (it == schema.end()) return false;
  if (it->is_string()) return it->get_ref<const std::string&>() == word;
  if (it->is_array())
    return std::any_of(it->begin(), it->end(), [&](const Schema& t) { return t.is_string() && t.get_ref<const std::string&>() == word; });
  return false;
}

}  // namespace

Schema boolean_schema() { return typed("boolean"); }
Schema f32_schema() { return Schema::object({{"type", "number"}, {"format", "float"}}); }
Schema f64_schema() { return Schema::object({{"type", "number"}, {"format", "double"}}); }
Schema u8_schema() {
  return Schema::object({{"type", "integer"}, {"format", "uint8"}, {"minimum", 0u}, {"maximum", 255u}});
}
Schema u32_schema() { return Schema::object({{"type", "integer"}, {"format", "uint32"}, {"minimum", 0u}}); }
Schema u64_schema() { return Schema::object({{"type", "integer"}, {"format", "uint64"}, {"minimum", 0u}}); }
Schema string_schema() { return typed("string"); }
Schema fixed_array_schema(Schema item, std::uint64_t length) {
  Schema schema = typed("array");
  schema["items"] = std::move(item);
  schema["minItems"] = length;
  schema["maxItems"] = length;
  return schema;
}
Schema list_schema(Schema item) {
  Schema schema = typed("array");
  schema["items"] = std::move(item);
  return schema;
}
Schema object_schema() { return typed("object"); }

void set_description(Schema& schema, std::string_view text) {
  if (!text.empty()) schema["description"] = text;
}

void add_member(Schema& object, std::string_view name, bool optional, Schema member) {
  auto& properties = object["properties"];
  if (properties.is_null()) properties = Schema::object();
  properties[std::string(name)] = std::move(member);
  if (!optional) {
    auto& required = object["required"];
    if (required.is_null()) required = Schema::array();
    required.push_back(name);
  }
}

void add_length_limit(Schema& schema, std::string_view type_word, std::string_view keyword, std::uint64_t limit) {
  if (type_admits(schema, type_word)) schema[std::string(keyword)] = limit;
}

Schema make_nullable(Schema schema) {
  if (schema.contains("oneOf")) return Schema::object({{"anyOf", Schema::array({std::move(schema), typed("null")})}});
  auto& type = schema["type"];
  type = Schema::array({std::move(type), "null"});
  if (auto it = schema.find("enum"); it != schema.end()) it->push_back(nullptr);
  return schema;
}

Schema unit_variant_schema(std::string_view wire_value) {
  return Schema::object({{"type", "string"}, {"const", wire_value}});
}

void add_variant_tag(Schema& schema, std::string_view tag, std::string_view value) {
  schema["type"] = "object";
  auto& properties = schema["properties"];
  if (properties.is_null()) properties = Schema::object();
  properties[std::string(tag)] = unit_variant_schema(value);
  auto& required = schema["required"];
  if (required.is_null()) required = Schema::array();
  required.insert(required.begin(), tag);
}

Schema enum_schema(std::span<const EnumValue> values, std::string_view description) {
  const auto described = std::count_if(values.begin(), values.end(), [](const EnumValue& v) {
    return !v.description.empty();
  });
  Schema schema;
  if (described == 0) {
    schema = typed("string");
    schema["enum"] = Schema::array();
    for (const auto& v : values) schema["enum"].push_back(v.wire);
  } else {
    Schema alternatives = Schema::array();
    if (described < static_cast<std::ptrdiff_t>(values.size())) {
      Schema plain = typed("string");
      plain["enum"] = Schema::array();
      for (const auto& v : values)
        if (v.description.empty()) plain["enum"].push_back(v.wire);
      alternatives.push_back(std::move(plain));
    }
    for (const auto& v : values) {
      if (v.description.empty()) continue;
      Schema alternative = unit_variant_schema(v.wire);
      set_description(alternative, v.description);
      alternatives.push_back(std::move(alternative));
    }
    schema = Schema::object({{"oneOf", std::move(alternatives)}});
  }
  set_description(schema, description);
  return schema;
}

void finish_root(Schema& schema, std::string_view title) {
  schema["title"] = title;
  schema["$schema"] = schema_dialect;
}

}  // namespace morvane::ai::wire
