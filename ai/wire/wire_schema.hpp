#pragma once
// The building blocks of the JSON Schemas that describe the edit tools'
// arguments to the model (draft 2020-12). Schemas are plain JSON objects, so
// their keywords come out in byte order of their names; every nested type is
// written out in place, so no schema holds a reference.
//
// Pure; any thread.

#include <cstdint>
#include <span>
#include <string_view>

#include "core/json.hpp"

namespace morvane::ai::wire {

using Schema = json::Value;

inline constexpr std::string_view schema_dialect = "https://json-schema.org/draft/2020-12/schema";

// Leaf schemas of the value kinds.
Schema boolean_schema();
Schema f32_schema();
Schema f64_schema();
Schema u8_schema();
Schema u32_schema();
Schema u64_schema();
Schema string_schema();
Schema fixed_array_schema(Schema item, std::uint64_t length);
Schema list_schema(Schema item);
Schema object_schema();

// Sets "description"; an empty text changes nothing.
void set_description(Schema& schema, std::string_view text);

// Puts `member` under "properties"; a member that is not optional is appended
// to "required" (created on first use).
void add_member(Schema& object, std::string_view name, bool optional, Schema member);

// Sets `keyword` to `limit` only where the schema's "type" is `type_word` or
// a list holding it.
void add_length_limit(Schema& schema, std::string_view type_word, std::string_view keyword, std::uint64_t limit);

// The schema that also admits null: a "oneOf" schema is wrapped in "anyOf"
// with a null alternative; any other gets "null" beside its "type" (and at
// the end of its "enum").
Schema make_nullable(Schema schema);

// {"const": value, "type": "string"}.
Schema unit_variant_schema(std::string_view wire_value);

// Marks an object schema as the variant whose `tag` member holds `value`; the
// tag comes first in "required".
void add_variant_tag(Schema& schema, std::string_view tag, std::string_view value);

// The enumeration forms: a plain "enum" when no value is described, one
// "const" alternative per value when all are, and for a mix an "enum" of the
// plain values followed by the described ones.
struct EnumValue {
  std::string_view wire;
  std::string_view description;  // empty: none
};
Schema enum_schema(std::span<const EnumValue> values, std::string_view description);

// Finishes a record's schema as the root of a tool's parameters.
void finish_root(Schema& schema, std::string_view title);

}  // namespace morvane::ai::wire
