// The JSON text reader: standard JSON into a `json::Value` tree, on
// nlohmann's SAX parser.
//
// The parser itself is iterative; our handler builds the tree on a heap stack
// and adds what the project file needs on top: nesting is capped at
// `max_depth`, a number beyond the 64-bit float range is an error, -0 is kept
// as a float, repeated keys can be refused, and every failure names its line
// and column. The handler learns the position from the input iterator, which
// counts the bytes the parser has consumed.

#include <cmath>
#include <cstddef>
#include <iterator>
#include <set>
#include <string>

#include <fmt/format.h>

#include "core/json.hpp"
#include "core/json_position.hpp"

namespace morvane::json {
namespace {

class TreeBuilder {
 public:
  TreeBuilder(std::string_view text, const std::size_t* consumed, ParseOptions options)
      : text_(text), consumed_(consumed), options_(options) {}

  bool null() { return place(Value(nullptr)); }
  bool boolean(bool v) { return place(Value(v)); }
  // The parser hands only negative integers here, so a zero is "-0", which
  // the format keeps as a float.
  bool number_integer(Value::number_integer_t v) { return place(v == 0 ? Value(-0.0) : Value(v)); }
  bool number_unsigned(Value::number_unsigned_t v) { return place(Value(v)); }
  bool number_float(Value::number_float_t v, const std::string&) {
    if (!std::isfinite(v)) return fail("number out of range");
    return place(Value(v));
  }
  bool string(std::string& v) { return place(Value(std::move(v))); }
  bool binary(Value::binary_t&) { return fail("unexpected binary value"); }
  bool start_object(std::size_t) { return open(Value::object()); }
  bool key(std::string& k) {
    if (options_.reject_duplicate_keys && !keys_.back().insert(k).second) {
      return fail(fmt::format("duplicate field `{}`", k));
    }
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Value::array()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    return fail(parse_error_text(ex));
  }

  Value take() { return std::move(root_); }
  const std::optional<Error>& error() const { return error_; }

 private:
  bool fail(std::string_view what) {
    if (!error_) error_ = Error{fmt::format("{} at {}", what, text_position(text_, *consumed_))};
    return false;
  }

  Value* place_slot(Value&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Value& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(std::move(v));
      return &top.back();
    }
    Value& slot = top[pending_key_];
    slot = std::move(v);
    return &slot;
  }

  bool place(Value&& v) {
    place_slot(std::move(v));
    return true;
  }

  bool open(Value&& container) {
    if (static_cast<int>(stack_.size()) >= max_depth) return fail("recursion limit exceeded");
    stack_.push_back(place_slot(std::move(container)));
    if (options_.reject_duplicate_keys) keys_.emplace_back();
    return true;
  }

  bool close() {
    stack_.pop_back();
    if (options_.reject_duplicate_keys) keys_.pop_back();
    return true;
  }

  std::string_view text_;
  const std::size_t* consumed_;
  ParseOptions options_;
  Value root_;
  std::vector<Value*> stack_;
  std::vector<std::set<std::string>> keys_;
  std::string pending_key_;
  std::optional<Error> error_;
};

}  // namespace

Result<Value> parse(std::string_view text, ParseOptions options) {
  std::size_t consumed = 0;
  TreeBuilder builder(text, &consumed, options);
  const char* base = text.data();
  const bool ok = Value::sax_parse(CountingIterator(base, base, &consumed),
                                   CountingIterator(base, base + text.size(), &consumed), &builder,
                                   Value::input_format_t::json, /*strict=*/true, /*ignore_comments=*/false);
  if (ok) return builder.take();
  if (builder.error()) return std::unexpected(*builder.error());
  return std::unexpected(Error{"invalid JSON"});
}

std::string parse_error_text(const nlohmann::detail::exception& error) {
  if (error.id == 406) return "number out of range";
  // nlohmann's texts look like "[json.exception.parse_error.101] parse error
  // at line 1, column 2: syntax error while parsing ..."; the part after the
  // position is kept.
  std::string what = error.what();
  if (const auto bracket = what.find("] "); what.starts_with("[json.exception.") && bracket != std::string::npos)
    what.erase(0, bracket + 2);
  if (const auto colon = what.find(": "); what.starts_with("parse error") && colon != std::string::npos)
    what.erase(0, colon + 2);
  return what;
}

std::string text_position(std::string_view text, std::size_t consumed) {
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < consumed && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return fmt::format("line {} column {}", line, consumed - line_start);
}

}  // namespace morvane::json
