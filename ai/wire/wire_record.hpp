#pragma once
// The member tables of the edit tools' argument records, and the one reader
// and one schema builder that every record shares.
//
// Each record, nested record and enumeration is declared once, by a
// specialisation of `WireRecord<R>` or `WireEnum<E>`: its name, its
// description and its members in declaration order, each with its name, its
// class (required; optional, which may be left off the end of the array form;
// or optional in place, which needs its element there), its description and
// its length range. The member's C++ type is its kind. Reading and the schema
// are both driven from that table, so they cannot drift apart.
//
// Object form: members are visited in byte order of their names (the order in
// which the JSON object yields them), so of two bad values the one with the
// smaller name is reported, and a bad value wins over a missing member;
// unknown members are skipped unless the record denies them. Array form:
// elements are the members in declaration order.
//
// Pure; any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ai/wire/wire_command.hpp"
#include "ai/wire/wire_schema.hpp"
#include "ai/wire/wire_value.hpp"

namespace morvane::ai::wire {

enum class MemberClass : std::uint8_t {
  required,
  optional,           // may be absent, null or left off the end of the array form
  optional_in_place,  // may be absent or null, but the array form needs its element
};

struct LengthRange {
  std::uint64_t min = 0;
  std::uint64_t max = 0;
};

template <class R>
struct WireMember {
  std::string_view name;
  MemberClass member_class = MemberClass::required;
  std::string_view description;  // empty: the member shows its type's description, if any
  std::optional<LengthRange> length;
  // Reads a value that is not an absent optional into the member.
  Result<void> (*read)(R& record, Value& node) = nullptr;
  // The schema of the member's value type (before it is made nullable).
  Schema (*schema)() = nullptr;
};

// Declared per record by a specialisation holding `name`, `description` and
// `members`; `deny_unknown_members` and `variant_of` are optional.
template <class R>
struct WireRecord {
  static constexpr bool declared = false;
};

struct RecordDeclaration {
  static constexpr bool declared = true;
  static constexpr bool deny_unknown_members = false;
  // Set for the variants of a tagged union ("struct variant WireGenerator::Text").
  static constexpr bool is_variant = false;
};

// Declared per enumeration: `name`, `description`, `values` (wire names and
// descriptions, in declaration order).
template <class E>
struct WireEnum;

// ---- value kinds --------------------------------------------------------------

template <class T>
struct WireType;

template <>
struct WireType<std::uint64_t> {
  static Result<std::uint64_t> read(Value& node) { return read_u64(node); }
  static Schema schema() { return u64_schema(); }
};
template <>
struct WireType<std::uint32_t> {
  static Result<std::uint32_t> read(Value& node) { return read_u32(node); }
  static Schema schema() { return u32_schema(); }
};
template <>
struct WireType<double> {
  static Result<double> read(Value& node) { return read_f64(node); }
  static Schema schema() { return f64_schema(); }
};
template <>
struct WireType<float> {
  static Result<float> read(Value& node) { return read_f32(node); }
  static Schema schema() { return f32_schema(); }
};
template <>
struct WireType<bool> {
  static Result<bool> read(Value& node) { return read_bool(node); }
  static Schema schema() { return boolean_schema(); }
};
template <>
struct WireType<std::string> {
  static Result<std::string> read(Value& node) { return read_string(node); }
  static Schema schema() { return string_schema(); }
};
template <std::size_t N>
struct WireType<std::array<std::uint8_t, N>> {
  static Result<std::array<std::uint8_t, N>> read(Value& node) { return read_fixed<std::uint8_t, N>(node, read_u8); }
  static Schema schema() { return fixed_array_schema(u8_schema(), N); }
};
template <>
struct WireType<Pair> {
  static Result<Pair> read(Value& node) { return read_fixed<double, 2>(node, read_f64); }
  static Schema schema() { return fixed_array_schema(f64_schema(), 2); }
};
template <>
struct WireType<std::vector<std::uint64_t>> {
  static Result<std::vector<std::uint64_t>> read(Value& node) { return read_id_list(node); }
  static Schema schema() { return list_schema(u64_schema()); }
};

template <class E>
  requires std::is_enum_v<E>
struct WireType<E> {
  static constexpr auto names = [] {
    constexpr auto& values = WireEnum<E>::values;
    std::array<std::string_view, values.size()> out{};
    for (std::size_t i = 0; i < values.size(); ++i) out[i] = values[i].wire;
    return out;
  }();
  static Result<E> read(Value& node) {
    auto index = read_enum_index(node, names);
    if (!index) return std::unexpected(std::move(index).error());
    return static_cast<E>(*index);
  }
  static Schema schema() { return enum_schema(WireEnum<E>::values, WireEnum<E>::description); }
};

// ---- records --------------------------------------------------------------------

template <class R>
std::string record_expecting() {
  using Decl = WireRecord<R>;
  return fmt::format("{} {}", Decl::is_variant ? "struct variant" : "struct", Decl::name);
}

template <class R>
Result<R> read_record(Value& node) {
  using Decl = WireRecord<R>;
  constexpr auto& members = Decl::members;
  constexpr std::size_t count = members.size();
  R out{};
  if (node.is_object()) {
    std::array<bool, count> delivered{};
    for (auto it = node.begin(); it != node.end(); ++it) {
      const std::string& key = it.key();
      std::size_t i = 0;
      while (i < count && members[i].name != key) ++i;
      if (i == count) {
        if constexpr (Decl::deny_unknown_members) {
          static constexpr auto names = [] {
            std::array<std::string_view, Decl::members.size()> out{};
            for (std::size_t j = 0; j < out.size(); ++j) out[j] = Decl::members[j].name;
            return out;
          }();
          return std::unexpected(unknown_field(key, names));
        }
        continue;
      }
      delivered[i] = true;
      Value& value = it.value();
      if (value.is_null() && members[i].member_class != MemberClass::required) continue;
      if (auto read = members[i].read(out, value); !read) return std::unexpected(std::move(read).error());
    }
    for (std::size_t i = 0; i < count; ++i)
      if (members[i].member_class == MemberClass::required && !delivered[i])
        return std::unexpected(json::missing_field(members[i].name));
    return out;
  }
  if (node.is_array()) {
    const std::size_t given = node.size();
    for (std::size_t i = 0; i < count; ++i) {
      if (i >= given) {
        if (members[i].member_class == MemberClass::optional) continue;
        return std::unexpected(json::invalid_length(
            given, fmt::format("{} with {} element{}", record_expecting<R>(), count, count == 1 ? "" : "s")));
      }
      Value& value = node[i];
      if (value.is_null() && members[i].member_class != MemberClass::required) continue;
      if (auto read = members[i].read(out, value); !read) return std::unexpected(std::move(read).error());
    }
    if (given > count) return std::unexpected(json::invalid_length(given, "fewer elements in array"));
    return out;
  }
  return std::unexpected(invalid_type(node, record_expecting<R>()));
}

// The object schema of a record's members (without its own description).
template <class R>
Schema record_members_schema() {
  using Decl = WireRecord<R>;
  Schema schema = object_schema();
  if constexpr (Decl::deny_unknown_members) schema["additionalProperties"] = false;
  for (const auto& member : Decl::members) {
    const bool optional = member.member_class != MemberClass::required;
    Schema type = member.schema();
    if (optional) type = make_nullable(std::move(type));
    set_description(type, member.description);
    if (member.length) {
      add_length_limit(type, "string", "minLength", member.length->min);
      add_length_limit(type, "string", "maxLength", member.length->max);
      add_length_limit(type, "array", "minItems", member.length->min);
      add_length_limit(type, "array", "maxItems", member.length->max);
    }
    add_member(schema, member.name, optional, std::move(type));
  }
  return schema;
}

template <class R>
Schema record_schema() {
  Schema schema = record_members_schema<R>();
  set_description(schema, WireRecord<R>::description);
  return schema;
}

// The parameters of an edit tool: its record's schema as a titled root.
template <class R>
Schema build_parameters_schema() {
  Schema schema = record_schema<R>();
  finish_root(schema, WireRecord<R>::name);
  return schema;
}

template <class R>
  requires(WireRecord<R>::declared)
struct WireType<R> {
  static Result<R> read(Value& node) { return read_record<R>(node); }
  static Schema schema() { return record_schema<R>(); }
};

// ---- member declarations ----------------------------------------------------------

template <class M>
struct MemberPointer;
template <class R, class T>
struct MemberPointer<T R::*> {
  using record = R;
  using type = T;
};

template <class T>
struct Unwrapped {
  using type = T;
  static constexpr bool optional = false;
};
template <class T>
struct Unwrapped<std::optional<T>> {
  using type = T;
  static constexpr bool optional = true;
};

template <auto Ptr>
Result<void> read_member(typename MemberPointer<decltype(Ptr)>::record& record, Value& node) {
  using T = typename Unwrapped<typename MemberPointer<decltype(Ptr)>::type>::type;
  auto value = WireType<T>::read(node);
  if (!value) return std::unexpected(std::move(value).error());
  record.*Ptr = std::move(*value);
  return {};
}

template <auto Ptr>
Schema member_type_schema() {
  return WireType<typename Unwrapped<typename MemberPointer<decltype(Ptr)>::type>::type>::schema();
}

template <auto Ptr>
constexpr WireMember<typename MemberPointer<decltype(Ptr)>::record> declare_member(std::string_view name,
                                                                                  MemberClass member_class,
                                                                                  std::string_view description) {
  return {name, member_class, description, std::nullopt, &read_member<Ptr>, &member_type_schema<Ptr>};
}

template <auto Ptr>
constexpr auto required(std::string_view name, std::string_view description = {}) {
  static_assert(!Unwrapped<typename MemberPointer<decltype(Ptr)>::type>::optional);
  return declare_member<Ptr>(name, MemberClass::required, description);
}

template <auto Ptr>
constexpr auto optional(std::string_view name, std::string_view description = {}) {
  static_assert(Unwrapped<typename MemberPointer<decltype(Ptr)>::type>::optional);
  return declare_member<Ptr>(name, MemberClass::optional, description);
}

template <auto Ptr>
constexpr auto optional_in_place(std::string_view name, std::string_view description = {}) {
  static_assert(Unwrapped<typename MemberPointer<decltype(Ptr)>::type>::optional);
  return declare_member<Ptr>(name, MemberClass::optional_in_place, description);
}

template <class R>
constexpr WireMember<R> with_length(WireMember<R> member, std::uint64_t min, std::uint64_t max) {
  member.length = LengthRange{min, max};
  return member;
}

}  // namespace morvane::ai::wire
