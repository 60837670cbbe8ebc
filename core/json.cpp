#include "core/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/number_format.hpp"
#include "core/utf8.hpp"

namespace morvane::json {
namespace {

// A float in an error message: shortest digits, positional for first-digit
// exponents -5..15 and "1e39" / "1.5e-7" beyond, always with a point or an
// exponent (1.0, not 1).
std::string float_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  ShortestDigits d = shortest_digits(v);
  if (d.exponent < -5 || d.exponent > 15) {
    std::string out = d.negative ? "-" : "";
    out += d.digits.substr(0, 1);
    if (d.digits.size() > 1) out += "." + d.digits.substr(1);
    return out + "e" + std::to_string(d.exponent);
  }
  std::string out = display_number(v);
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

template <class T>
Result<T> read_integer(const Value& node, std::string_view type_name) {
  if (node.is_number_unsigned()) {
    const auto v = node.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
      return std::unexpected(invalid_value(node, type_name));
    return static_cast<T>(v);
  }
  if (node.is_number_integer()) {
    const auto v = node.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      if (v < 0) return std::unexpected(invalid_value(node, type_name));
    } else {
      if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          v > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
        return std::unexpected(invalid_value(node, type_name));
    }
    return static_cast<T>(v);
  }
  return std::unexpected(invalid_type(node, type_name));
}

// Elements are read in order before the length is judged, so a bad element
// is reported ahead of a surplus one.
template <class T, std::size_t N, class F>
Result<std::array<T, N>> read_fixed(const Value& node, F&& read_element) {
  if (!node.is_array()) return std::unexpected(invalid_type(node, fmt::format("an array of length {}", N)));
  std::array<T, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    if (i >= node.size()) return std::unexpected(invalid_length(i, fmt::format("an array of length {}", N)));
    auto v = read_element(node[i]);
    if (!v) return std::unexpected(std::move(v).error());
    out[i] = *v;
  }
  if (node.size() > N) return std::unexpected(invalid_length(node.size(), "fewer elements in array"));
  return out;
}

}  // namespace

std::string describe(const Value& node) {
  switch (node.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return fmt::format("boolean `{}`", node.get<bool>());
    case Value::value_t::number_unsigned: return fmt::format("integer `{}`", node.get<std::uint64_t>());
    case Value::value_t::number_integer: return fmt::format("integer `{}`", node.get<std::int64_t>());
    case Value::value_t::number_float: return fmt::format("floating point `{}`", float_text(node.get<double>()));
    case Value::value_t::string: return "string " + debug_quoted(node.get_ref<const std::string&>());
    case Value::value_t::array: return "sequence";
    case Value::value_t::object: return "map";
    default: return "unknown";
  }
}

std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\0') {
      out += "\\0";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
    } else {
      out.push_back(c);
    }
  }
  return out + "\"";
}

Error missing_field(std::string_view key) { return {fmt::format("missing field `{}`", key)}; }
Error duplicate_field(std::string_view key) { return {fmt::format("duplicate field `{}`", key)}; }
Error invalid_type(const Value& found, std::string_view expected) {
  return invalid_type_text(describe(found), expected);
}
Error invalid_type_text(std::string_view found, std::string_view expected) {
  return {fmt::format("invalid type: {}, expected {}", found, expected)};
}
Error invalid_value(const Value& found, std::string_view expected) {
  return invalid_value_text(describe(found), expected);
}
Error invalid_value_text(std::string_view found, std::string_view expected) {
  return {fmt::format("invalid value: {}, expected {}", found, expected)};
}
Error invalid_length(std::size_t length, std::string_view expected) {
  return {fmt::format("invalid length {}, expected {}", length, expected)};
}
namespace {
// "expected `a`", "expected `a` or `b`", "expected one of `a`, `b`, `c`".
std::string expected_list(std::string_view none, std::span<const std::string_view> expected) {
  if (expected.empty()) return std::string(none);
  if (expected.size() == 1) return fmt::format("expected `{}`", expected[0]);
  if (expected.size() == 2) return fmt::format("expected `{}` or `{}`", expected[0], expected[1]);
  std::string text = "expected one of ";
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (i > 0) text += ", ";
    text += fmt::format("`{}`", expected[i]);
  }
  return text;
}
}  // namespace

Error unknown_variant(std::string_view name, std::span<const std::string_view> expected) {
  return {fmt::format("unknown variant `{}`, {}", name, expected_list("there are no variants", expected))};
}
Error unknown_field(std::string_view name, std::span<const std::string_view> expected) {
  return {fmt::format("unknown field `{}`, {}", name, expected_list("there are no fields", expected))};
}
Error untagged_mismatch(std::string_view enum_name) {
  return {fmt::format("data did not match any variant of untagged enum {}", enum_name)};
}
Error custom(std::string text) { return {std::move(text)}; }

Result<bool> read_bool(const Value& node) {
  if (!node.is_boolean()) return std::unexpected(invalid_type(node, "a boolean"));
  return node.get<bool>();
}
Result<std::uint8_t> read_u8(const Value& node) { return read_integer<std::uint8_t>(node, "u8"); }
Result<std::uint32_t> read_u32(const Value& node) { return read_integer<std::uint32_t>(node, "u32"); }
Result<std::int32_t> read_i32(const Value& node) { return read_integer<std::int32_t>(node, "i32"); }
Result<std::uint64_t> read_u64(const Value& node) { return read_integer<std::uint64_t>(node, "u64"); }
Result<std::int64_t> read_i64(const Value& node) { return read_integer<std::int64_t>(node, "i64"); }

Result<float> read_f32(const Value& node) {
  if (node.is_number_unsigned()) return static_cast<float>(node.get<std::uint64_t>());
  if (node.is_number_integer()) return static_cast<float>(node.get<std::int64_t>());
  if (node.is_number_float()) {
    const double wide = node.get<double>();
    const float narrow = static_cast<float>(wide);
    if (!std::isfinite(narrow)) return std::unexpected(invalid_value(node, "a finite f32"));
    return narrow;
  }
  return std::unexpected(invalid_type(node, "f32"));
}

Result<double> read_f64(const Value& node) {
  if (node.is_number_unsigned()) return static_cast<double>(node.get<std::uint64_t>());
  if (node.is_number_integer()) return static_cast<double>(node.get<std::int64_t>());
  if (node.is_number_float()) return node.get<double>();
  return std::unexpected(invalid_type(node, "f64"));
}

Result<std::string> read_string(const Value& node) {
  if (!node.is_string()) return std::unexpected(invalid_type(node, "a string"));
  return node.get<std::string>();
}

Result<std::optional<std::string>> read_opt_string(const Value& node) {
  if (node.is_null()) return std::nullopt;
  if (!node.is_string()) return std::unexpected(invalid_type(node, "a string"));
  return std::optional(node.get<std::string>());
}

Result<std::filesystem::path> read_path(const Value& node) {
  if (!node.is_string()) return std::unexpected(invalid_type(node, "path string"));
  return std::filesystem::path(node.get<std::string>());
}

Result<std::array<float, 2>> read_f32_pair(const Value& node) { return read_fixed<float, 2>(node, read_f32); }
Result<std::array<float, 4>> read_f32_quad(const Value& node) { return read_fixed<float, 4>(node, read_f32); }
Result<std::array<std::uint8_t, 3>> read_rgb(const Value& node) { return read_fixed<std::uint8_t, 3>(node, read_u8); }
Result<std::array<std::uint8_t, 4>> read_rgba(const Value& node) { return read_fixed<std::uint8_t, 4>(node, read_u8); }

Result<std::vector<std::string>> read_string_list(const Value& node) { return read_list(node, read_string); }

Result<RecordReader> RecordReader::open(const Value& node, std::string_view record_name,
                                        std::size_t field_count) {
  if (node.is_object()) return RecordReader(node, record_name, field_count, false);
  if (node.is_array()) return RecordReader(node, record_name, field_count, true);
  return std::unexpected(invalid_type(node, fmt::format("struct {}", record_name)));
}

const Value* RecordReader::next(std::string_view key) {
  last_index_ = index_++;
  if (array_) return last_index_ < node_->size() ? &(*node_)[last_index_] : nullptr;
  auto it = node_->find(key);
  return it == node_->end() ? nullptr : &*it;
}

void RecordReader::note(std::string_view key, Error error, bool absent) {
  if (absent) {
    if (!absent_) absent_ = std::move(error);
    return;
  }
  if (!bad_ || key < bad_->first) bad_ = std::pair(std::string(key), std::move(error));
}

Error RecordReader::take_waiting() {
  Error out = bad_ ? std::move(bad_->second) : std::move(*absent_);
  bad_.reset();
  absent_.reset();
  return out;
}

Error RecordReader::missing(std::string_view key) const {
  if (array_) {
    return invalid_length(last_index_, fmt::format("struct {} with {} element{}", record_name_, field_count_,
                                                     field_count_ == 1 ? "" : "s"));
  }
  return missing_field(key);
}

Result<void> RecordReader::finish() {
  if (waiting()) return std::unexpected(take_waiting());
  if (array_ && index_ < node_->size())
    return std::unexpected(invalid_length(node_->size(), "fewer elements in array"));
  return {};
}

std::optional<Error> RecordReader::surplus_after_last_field() const {
  if (array_ && index_ == field_count_ && node_->size() > field_count_)
    return invalid_length(node_->size(), "fewer elements in array");
  return std::nullopt;
}

Result<VariantAccess> read_variant(const Value& node, std::string_view enum_name,
                                   std::span<const std::string_view> names) {
  (void)enum_name;
  auto find = [&](std::string_view name) -> Result<std::size_t> {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return i;
    return std::unexpected(unknown_variant(name, names));
  };
  if (node.is_string()) {
    auto index = find(node.get_ref<const std::string&>());
    if (!index) return std::unexpected(index.error());
    return VariantAccess{*index, nullptr};
  }
  if (node.is_object()) {
    if (node.size() != 1) return std::unexpected(invalid_value_text("map", "map with a single key"));
    auto it = node.begin();
    auto index = find(it.key());
    if (!index) return std::unexpected(index.error());
    return VariantAccess{*index, &it.value()};
  }
  return std::unexpected(invalid_type(node, "string or map"));
}

Result<std::size_t> read_unit_variant(const Value& node, std::string_view enum_name,
                                      std::span<const std::string_view> names) {
  auto access = read_variant(node, enum_name, names);
  if (!access) return std::unexpected(access.error());
  if (access->data != nullptr && !access->data->is_null())
    return std::unexpected(invalid_type(*access->data, "unit"));
  return access->index;
}

// ---- writing ---------------------------------------------------------------

namespace {

void append_f32(std::string& out, float value) {
  // Shortest round-trip digits in scientific form ("-1.2345e+07"), laid out
  // without allocating: this runs once per number of every saved file.
  char buf[32];
  const char* end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific).ptr;
  const char* p = buf;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  const char* e = std::find(p, end, 'e');
  char digits[16];
  int n = 0;
  for (const char* q = p; q < e; ++q)
    if (*q != '.') digits[n++] = *q;
  while (n > 1 && digits[n - 1] == '0') --n;
  int g = 0;
  std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), end, g);
  if (n == 1 && digits[0] == '0') {
    out += "0.0";
    return;
  }
  const std::string_view d(digits, static_cast<std::size_t>(n));
  if (g >= -6 && g <= 12) {
    if (g < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-g - 1), '0');
      out += d;
    } else if (n <= g + 1) {
      out += d;
      out.append(static_cast<std::size_t>(g + 1 - n), '0');
      out += ".0";
    } else {
      out += d.substr(0, static_cast<std::size_t>(g + 1));
      out.push_back('.');
      out += d.substr(static_cast<std::size_t>(g + 1));
    }
    return;
  }
  out.push_back(d[0]);
  if (n > 1) {
    out.push_back('.');
    out += d.substr(1);
  }
  out += g < 0 ? "e-" : "e+";
  char exponent[8];
  out.append(exponent, std::to_chars(exponent, exponent + sizeof exponent, g < 0 ? -g : g).ptr);
}

}  // namespace

std::string format_f32(float value) {
  std::string out;
  append_f32(out, value);
  return out;
}

void append_quoted(std::string& out, std::string_view value) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 8: out += "\\b"; break;
      case 9: out += "\\t"; break;
      case 10: out += "\\n"; break;
      case 12: out += "\\f"; break;
      case 13: out += "\\r"; break;
      default:
        if (c < 32) {
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 15]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

Writer::Writer(std::size_t reserve) { out_.reserve(reserve); }

void Writer::before_value() {
  if (stack_.empty()) return;
  Level& top = stack_.back();
  if (top.is_object) {
    after_key_ = false;
    return;
  }
  if (top.count > 0) out_.push_back(',');
  out_.push_back('\n');
  out_.append(stack_.size() * 2, ' ');
  ++top.count;
}

void Writer::key(std::string_view name) {
  Level& top = stack_.back();
  if (top.count > 0) out_.push_back(',');
  out_.push_back('\n');
  out_.append(stack_.size() * 2, ' ');
  append_quoted(out_, name);
  out_ += ": ";
  ++top.count;
  current_key_ = name;
  after_key_ = true;
}

void Writer::open(char bracket) {
  std::string owner = after_key_ ? current_key_ : (stack_.empty() ? std::string() : stack_.back().key);
  before_value();
  stack_.push_back(Level{bracket == '{', 0, std::move(owner)});
  out_.push_back(bracket);
}

void Writer::close(char bracket) {
  const bool had_items = stack_.back().count > 0;
  stack_.pop_back();
  if (had_items) {
    out_.push_back('\n');
    out_.append(stack_.size() * 2, ' ');
  }
  out_.push_back(bracket);
}

void Writer::begin_object() { open('{'); }
void Writer::end_object() { close('}'); }
void Writer::begin_array() { open('['); }
void Writer::end_array() { close(']'); }

void Writer::null() {
  before_value();
  out_ += "null";
}
void Writer::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}
void Writer::u64(std::uint64_t value) {
  before_value();
  fmt::format_to(std::back_inserter(out_), "{}", value);
}
void Writer::i64(std::int64_t value) {
  before_value();
  fmt::format_to(std::back_inserter(out_), "{}", value);
}
void Writer::f32(float value) {
  if (!std::isfinite(value)) {
    // Written as null it would never read back: the whole output is refused.
    std::string field = after_key_ ? current_key_ : (stack_.empty() ? std::string() : stack_.back().key);
    fail(fmt::format("cannot save {} in field `{}`: only finite numbers can be written",
                     display_number(value), field.empty() ? "value" : field));
    return;
  }
  before_value();
  append_f32(out_, value);
}
void Writer::string(std::string_view value) {
  before_value();
  append_quoted(out_, value);
}

void Writer::path(const std::filesystem::path& value) {
  const std::string& text = value.native();
  if (!is_valid_utf8(text)) {
    fail("path contains invalid UTF-8 characters");
    return;
  }
  string(text);
}

void Writer::f32_pair(const std::array<float, 2>& value) {
  begin_array();
  for (float v : value) f32(v);
  end_array();
}
void Writer::f32_quad(const std::array<float, 4>& value) {
  begin_array();
  for (float v : value) f32(v);
  end_array();
}
void Writer::rgb(const std::array<std::uint8_t, 3>& value) {
  begin_array();
  for (auto v : value) u64(v);
  end_array();
}
void Writer::rgba(const std::array<std::uint8_t, 4>& value) {
  begin_array();
  for (auto v : value) u64(v);
  end_array();
}
void Writer::string_list(std::span<const std::string> values) {
  begin_array();
  for (const auto& v : values) string(v);
  end_array();
}

void Writer::fail(std::string message) {
  if (!error_) error_ = WriteError{std::move(message)};
}

std::expected<std::string, WriteError> Writer::finish() && {
  if (error_) return std::unexpected(std::move(*error_));
  return std::move(out_);
}

}  // namespace morvane::json
