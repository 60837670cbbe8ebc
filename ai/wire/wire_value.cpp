#include "ai/wire/wire_value.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "core/utf8.hpp"

namespace morvane::ai::wire {
namespace {

// Control, format, private-use, unassigned and surrogate code points and
// separators other than the plain space do not print.
bool prints(UChar32 c) {
  if (c == ' ') return true;
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_PRIVATE_USE_CHAR:
    case U_SURROGATE:
    case U_UNASSIGNED:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return false;
    default:
      return true;
  }
}

// Walks the code points of `text`; `escape` decides what a code point that
// needs no special form becomes.
template <class F>
std::string escape_text(std::string_view text, F&& special) {
  std::string out;
  out.reserve(text.size() + 2);
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Scalar scalar = decode_utf8(text, i);
    const std::size_t start = i;
    i += scalar.length;
    if (!scalar.valid) {
      out += "\\u{fffd}";
      continue;
    }
    const auto c = static_cast<UChar32>(scalar.value);
    if (special(out, c)) continue;
    if (prints(c)) {
      out.append(text.substr(start, scalar.length));
    } else {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    }
  }
  return out;
}

template <class T>
Result<T> read_unsigned(const Value& node, std::string_view type_name) {
  if (node.is_number_unsigned()) {
    const auto v = node.get<std::uint64_t>();
    if (v > std::numeric_limits<T>::max()) return std::unexpected(invalid_value(node, type_name));
    return static_cast<T>(v);
  }
  if (node.is_number_integer()) {
    const auto v = node.get<std::int64_t>();
    if (v < 0 || static_cast<std::uint64_t>(v) > std::numeric_limits<T>::max())
      return std::unexpected(invalid_value(node, type_name));
    return static_cast<T>(v);
  }
  return std::unexpected(invalid_type(node, type_name));
}

}  // namespace

std::string quote_for_model(std::string_view text) {
  std::string quoted = "\"";
  quoted += escape_text(text, [](std::string& out, UChar32 c) {
    switch (c) {
      case '"': out += "\\\""; return true;
      case '\\': out += "\\\\"; return true;
      case '\0': out += "\\0"; return true;
      case '\t': out += "\\t"; return true;
      case '\r': out += "\\r"; return true;
      case '\n': out += "\\n"; return true;
      default: return false;
    }
  });
  quoted += '"';
  return quoted;
}

std::string printable_name(std::string_view text) {
  return escape_text(text, [](std::string&, UChar32) { return false; });
}

std::string describe_found(const Value& node) {
  if (node.is_string()) return "string " + quote_for_model(node.get_ref<const std::string&>());
  return json::describe(node);
}

json::Error invalid_type(const Value& found, std::string_view expected) {
  return json::invalid_type_text(describe_found(found), expected);
}

json::Error invalid_value(const Value& found, std::string_view expected) {
  return json::invalid_value_text(describe_found(found), expected);
}

std::string name_list(std::span<const std::string_view> names) {
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

json::Error unknown_field(std::string_view name, std::span<const std::string_view> expected) {
  return {fmt::format("unknown field `{}`, expected {}", printable_name(name), name_list(expected))};
}

json::Error unknown_variant(std::string_view name, std::span<const std::string_view> expected) {
  return {fmt::format("unknown variant `{}`, expected {}", printable_name(name), name_list(expected))};
}

Result<std::uint64_t> read_u64(const Value& node) { return read_unsigned<std::uint64_t>(node, "u64"); }
Result<std::uint32_t> read_u32(const Value& node) { return read_unsigned<std::uint32_t>(node, "u32"); }
Result<std::uint8_t> read_u8(const Value& node) { return read_unsigned<std::uint8_t>(node, "u8"); }

Result<double> read_f64(const Value& node) {
  if (node.is_number_unsigned()) return static_cast<double>(node.get<std::uint64_t>());
  if (node.is_number_integer()) return static_cast<double>(node.get<std::int64_t>());
  if (node.is_number_float()) return node.get<double>();
  return std::unexpected(invalid_type(node, "f64"));
}

Result<float> read_f32(const Value& node) {
  if (!node.is_number()) return std::unexpected(invalid_type(node, "f32"));
  const double wide = *read_f64(node);
  // Rounding to nearest: magnitudes from halfway above the largest float on
  // overflow to infinity (the cast itself would be undefined there).
  constexpr double overflow = 0x1.ffffffp127;
  if (std::isfinite(wide) && std::abs(wide) >= overflow)
    return wide < 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  if (std::isfinite(wide) && std::abs(wide) > std::numeric_limits<float>::max())
    return wide < 0 ? -std::numeric_limits<float>::max() : std::numeric_limits<float>::max();
  return static_cast<float>(wide);
}

Result<bool> read_bool(const Value& node) {
  if (!node.is_boolean()) return std::unexpected(invalid_type(node, "a boolean"));
  return node.get<bool>();
}

Result<std::string> read_string(Value& node) {
  if (!node.is_string()) return std::unexpected(invalid_type(node, "a string"));
  return std::move(node.get_ref<std::string&>());
}

Result<std::vector<std::uint64_t>> read_id_list(const Value& node) {
  if (!node.is_array()) return std::unexpected(invalid_type(node, "a sequence"));
  std::vector<std::uint64_t> out;
  out.reserve(node.size());
  for (const Value& element : node) {
    auto id = read_u64(element);
    if (!id) return std::unexpected(std::move(id).error());
    out.push_back(*id);
  }
  return out;
}

Result<std::size_t> read_enum_index(const Value& node, std::span<const std::string_view> names) {
  auto find = [&](const std::string& name) -> Result<std::size_t> {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return i;
    return std::unexpected(unknown_variant(name, names));
  };
  if (node.is_string()) return find(node.get_ref<const std::string&>());
  if (node.is_object()) {
    if (node.size() != 1) return std::unexpected(json::invalid_value_text("map", "map with a single key"));
    const auto it = node.begin();
    auto index = find(it.key());
    if (!index) return index;
    if (!it.value().is_null()) return std::unexpected(invalid_type(it.value(), "unit"));
    return index;
  }
  return std::unexpected(invalid_type(node, "string or map"));
}

}  // namespace morvane::ai::wire
