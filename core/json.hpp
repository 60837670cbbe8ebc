#pragma once
// The JSON layer shared by every record of the project document.
//
// Reading: `parse` turns text into a tree (objects keep one value per key,
// sorted by the keys' bytes, the later of two equal keys winning; numbers keep
// their kind: unsigned, signed or float). Nesting deeper than 127 levels is an
// ordinary error, as is a number beyond the 64-bit float range; syntax errors
// end with "at line L column C". Record readers then take values from tree
// nodes with the readers below, whose error texts are fixed: a stored file
// reads the same way on every version of the program.
//
// Writing: `Writer` produces the pretty layout (two-space indentation, keys in
// the order they are written, shortest 32-bit float forms) into one buffer.
// A value that cannot be written (a non-finite float, a path that is not
// UTF-8) poisons the writer: `finish` then returns the error and no text.
//
// Stateless between calls: any thread may read or write its own values.

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace morvane::json {

using Value = nlohmann::json;

// A failed read. The message is the whole report.
struct Error {
  std::string text;
  const std::string& message() const { return text; }
  friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Result = std::expected<T, Error>;

inline constexpr int max_depth = 127;

struct ParseOptions {
  // For documents read field by field from text (a bundle manifest): a key
  // that appears twice in one object is a duplicate-field error instead of
  // the later value silently winning.
  bool reject_duplicate_keys = false;
};

Result<Value> parse(std::string_view text, ParseOptions options = {});

// ---- error texts -----------------------------------------------------------

// How a node is named in an invalid-type message: null, boolean `true`,
// integer `5`, floating point `1.5`, string "x", sequence, map.
std::string describe(const Value& node);

// A string in its diagnostic form: quoted, with quotation marks, backslashes
// and control characters escaped ("a\"b\u{1}").
std::string debug_quoted(std::string_view text);

Error missing_field(std::string_view key);
Error duplicate_field(std::string_view key);
Error invalid_type(const Value& found, std::string_view expected);
Error invalid_type_text(std::string_view found, std::string_view expected);
Error invalid_value(const Value& found, std::string_view expected);
Error invalid_value_text(std::string_view found, std::string_view expected);
Error invalid_length(std::size_t length, std::string_view expected);
Error unknown_variant(std::string_view name, std::span<const std::string_view> expected);
// "unknown field `zoom`, expected `a` or `b`" (lists as for unknown_variant).
Error unknown_field(std::string_view name, std::span<const std::string_view> expected);
Error untagged_mismatch(std::string_view enum_name);
Error custom(std::string text);

// ---- scalar readers --------------------------------------------------------

Result<bool> read_bool(const Value& node);
Result<std::uint8_t> read_u8(const Value& node);
Result<std::uint32_t> read_u32(const Value& node);
Result<std::int32_t> read_i32(const Value& node);
Result<std::uint64_t> read_u64(const Value& node);
Result<std::int64_t> read_i64(const Value& node);
// Any number, to the nearest 32-bit float; a magnitude beyond the 32-bit
// range is refused (it could never be written back).
Result<float> read_f32(const Value& node);
Result<double> read_f64(const Value& node);
Result<std::string> read_string(const Value& node);
Result<std::optional<std::string>> read_opt_string(const Value& node);
Result<std::filesystem::path> read_path(const Value& node);
Result<std::array<float, 2>> read_f32_pair(const Value& node);
Result<std::array<float, 4>> read_f32_quad(const Value& node);
Result<std::array<std::uint8_t, 3>> read_rgb(const Value& node);
Result<std::array<std::uint8_t, 4>> read_rgba(const Value& node);
Result<std::vector<std::string>> read_string_list(const Value& node);

// A list: every element read with `read_element`; the first failure ends it.
template <class F>
auto read_list(const Value& node, F&& read_element)
    -> Result<std::vector<typename decltype(read_element(node))::value_type>> {
  using T = typename decltype(read_element(node))::value_type;
  if (!node.is_array()) return std::unexpected(invalid_type(node, "a sequence"));
  std::vector<T> out;
  out.reserve(std::min<std::size_t>(node.size(), (1u << 20) / sizeof(T)));
  for (const Value& element : node) {
    auto value = read_element(element);
    if (!value) return std::unexpected(std::move(value).error());
    out.push_back(std::move(*value));
  }
  return out;
}

// A map written as [[key, value], ...]: pairs are returned in array order
// (callers inserting them into a map let the later pair win). Each pair is
// read element by element: a bad key is reported before a short pair, and a
// surplus element only once key and value have been read.
template <class FK, class FV>
auto read_pairs(const Value& node, FK&& read_key, FV&& read_value)
    -> Result<std::vector<std::pair<typename decltype(read_key(node))::value_type,
                                    typename decltype(read_value(node))::value_type>>> {
  using K = typename decltype(read_key(node))::value_type;
  using V = typename decltype(read_value(node))::value_type;
  if (!node.is_array()) return std::unexpected(invalid_type(node, "a sequence"));
  std::vector<std::pair<K, V>> out;
  out.reserve(std::min<std::size_t>(node.size(), (1u << 20) / sizeof(std::pair<K, V>)));
  for (const Value& element : node) {
    if (!element.is_array()) return std::unexpected(invalid_type(element, "a tuple of size 2"));
    if (element.empty()) return std::unexpected(invalid_length(0, "a tuple of size 2"));
    auto key = read_key(element[0]);
    if (!key) return std::unexpected(std::move(key).error());
    if (element.size() < 2) return std::unexpected(invalid_length(1, "a tuple of size 2"));
    auto value = read_value(element[1]);
    if (!value) return std::unexpected(std::move(value).error());
    if (element.size() > 2) return std::unexpected(invalid_length(element.size(), "fewer elements in array"));
    out.emplace_back(std::move(*key), std::move(*value));
  }
  return out;
}

// ---- records -----------------------------------------------------------------

// Reads a record given as an object (fields by key) or as an array (fields by
// position, in declaration order). Ask for the fields in declaration order.
// An array longer than `field_count` is refused once its last field has been
// read (so a bad element is reported ahead of the surplus); a reader that
// takes its last field through `next` calls `finish` itself.
//
// An object's members are judged in ascending key order: when several are
// bad, the error is that of the bad member whose key sorts first, and a
// missing required field is reported only when no member is bad. So a field
// that fails in the object form gives its type's default value and the error
// waits until the last field has been asked for (or `finish`), whatever the
// order the fields are asked in. A field read by hand goes through `take`.
//
//   auto r = MORVANE_TRY(RecordReader::open(node, "Rational", 2));
//   out.num = MORVANE_TRY(r.required("num", read_i32));
//   out.den = MORVANE_TRY(r.required("den", read_i32));
class RecordReader {
 public:
  static Result<RecordReader> open(const Value& node, std::string_view record_name,
                                   std::size_t field_count);
  // The reader points into the node: it must outlive the reader.
  static Result<RecordReader> open(const Value&& node, std::string_view record_name,
                                   std::size_t field_count) = delete;

  // The node of the next field, or nullptr when the key is absent (object)
  // or the array has ended.
  const Value* next(std::string_view key);

  // The error for the field just asked for by `next` that must be present: a
  // missing field for an object; for an array an invalid length giving the
  // field's position and naming the record.
  Error missing(std::string_view key) const;

  // For a reader that asks for fewer fields than `field_count`: fails when
  // the array form holds elements that were not read, or with the error an
  // object's members left waiting.
  Result<void> finish();

  bool is_array() const { return array_; }

  // The outcome of a field read by hand after `next`: `key` is the member's
  // key, `absent` tells a missing required field from a bad value.
  template <class R>
  R take(std::string_view key, R result, bool absent = false) {
    using T = typename R::value_type;
    if (array_) return result;
    if (!result) {
      note(key, std::move(result).error(), absent);
      if constexpr (std::is_default_constructible_v<T>) {
        result = T{};
      } else {
        return std::unexpected(take_waiting());
      }
    }
    if (index_ >= field_count_ && waiting()) return std::unexpected(take_waiting());
    return result;
  }

  template <class F>
  auto required(std::string_view key, F&& read) -> decltype(read(std::declval<const Value&>())) {
    using R = decltype(read(std::declval<const Value&>()));
    const Value* node = next(key);
    if (node == nullptr) return take(key, R(std::unexpected(missing(key))), true);
    return take(key, checked(read(*node)));
  }

  template <class F, class T>
  auto with_default(std::string_view key, F&& read, T fallback) -> decltype(read(std::declval<const Value&>())) {
    using R = decltype(read(std::declval<const Value&>()));
    const Value* node = next(key);
    if (node == nullptr) return take(key, R(std::move(fallback)));
    return take(key, checked(read(*node)));
  }

  // An optional value: null or a missing key give absent. In the array form a
  // missing trailing optional field has no default: an invalid length.
  template <class F>
  auto optional(std::string_view key, F&& read)
      -> Result<std::optional<typename decltype(read(std::declval<const Value&>()))::value_type>> {
    using R = Result<std::optional<typename decltype(read(std::declval<const Value&>()))::value_type>>;
    const Value* node = next(key);
    if (node == nullptr) {
      if (array_) return std::unexpected(missing(key));
      return take(key, R(std::nullopt));
    }
    return take(key, optional_value<R>(*node, read));
  }

  // An optional value whose key may be left out in both forms.
  template <class F>
  auto optional_or_absent(std::string_view key, F&& read)
      -> Result<std::optional<typename decltype(read(std::declval<const Value&>()))::value_type>> {
    using R = Result<std::optional<typename decltype(read(std::declval<const Value&>()))::value_type>>;
    const Value* node = next(key);
    if (node == nullptr) return take(key, R(std::nullopt));
    return take(key, optional_value<R>(*node, read));
  }

 private:
  template <class R, class F>
  R optional_value(const Value& node, F& read) const {
    if (node.is_null()) {
      if (auto surplus = surplus_after_last_field()) return std::unexpected(std::move(*surplus));
      return std::nullopt;
    }
    auto value = read(node);
    if (!value) return std::unexpected(std::move(value).error());
    if (auto surplus = surplus_after_last_field()) return std::unexpected(std::move(*surplus));
    return std::optional(std::move(*value));
  }

  // The surplus check once the last field of an array has been read.
  std::optional<Error> surplus_after_last_field() const;
  template <class R>
  R checked(R value) const {
    if (!value) return value;
    if (auto surplus = surplus_after_last_field()) return std::unexpected(std::move(*surplus));
    return value;
  }

  // Keeps the error that an object reports first: the bad member with the
  // smallest key, else the first missing field.
  void note(std::string_view key, Error error, bool absent);
  bool waiting() const { return bad_.has_value() || absent_.has_value(); }
  Error take_waiting();

  RecordReader(const Value& node, std::string_view record_name, std::size_t field_count, bool array)
      : node_(&node), record_name_(record_name), field_count_(field_count), array_(array) {}

  const Value* node_;
  std::string_view record_name_;
  std::size_t field_count_;
  bool array_;
  std::size_t index_ = 0;
  std::size_t last_index_ = 0;
  std::optional<std::pair<std::string, Error>> bad_;
  std::optional<Error> absent_;
};

// ---- enums -----------------------------------------------------------------

// The variant named by a node: a string (data absent) or a single-key object
// (the key's value is the data).
struct VariantAccess {
  std::size_t index = 0;        // position of the name in the accepted list
  const Value* data = nullptr;  // null when given as a bare string
};

Result<VariantAccess> read_variant(const Value& node, std::string_view enum_name,
                                   std::span<const std::string_view> names);

// A unit-only enum: the name as a string, or a single-key object whose value is null.
Result<std::size_t> read_unit_variant(const Value& node, std::string_view enum_name,
                                      std::span<const std::string_view> names);

// ---- writing ---------------------------------------------------------------

struct WriteError {
  std::string text;
  const std::string& message() const { return text; }
};

class Writer {
 public:
  explicit Writer(std::size_t reserve = 128);

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // Inside an object: the separator, indentation, the key and ": ".
  void key(std::string_view name);

  void null();
  void boolean(bool value);
  void u64(std::uint64_t value);
  void i64(std::int64_t value);
  void f32(float value);
  void string(std::string_view value);
  void path(const std::filesystem::path& value);
  void f32_pair(const std::array<float, 2>& value);
  void f32_quad(const std::array<float, 4>& value);
  void rgb(const std::array<std::uint8_t, 3>& value);
  void rgba(const std::array<std::uint8_t, 4>& value);
  void string_list(std::span<const std::string> values);

  // Fails the whole output; the first failure is the one reported.
  void fail(std::string message);
  bool failed() const { return error_.has_value(); }

  std::expected<std::string, WriteError> finish() &&;

 private:
  void before_value();
  void open(char bracket);
  void close(char bracket);

  std::string out_;
  struct Level {
    bool is_object;
    std::size_t count;
    std::string key;  // the field this container is the value of
  };
  std::vector<Level> stack_;
  std::string current_key_;
  bool after_key_ = false;
  std::optional<WriteError> error_;
};

// The 32-bit float form of the project file: shortest round-trip digits,
// positional for exponents -6..12 (100.0, 0.5), scientific otherwise (1e+13,
// 1.5e-7). Only for finite values.
std::string format_f32(float value);

// A string with the project file's escaping, quotes included.
void append_quoted(std::string& out, std::string_view value);

}  // namespace morvane::json
