// The JSON text reader: standard JSON into a `json::Value` tree.
//
// A hand-written, non-recursive parser, so that every failure is an error
// value with a line and column, nesting is capped without touching the
// machine stack, and numbers keep exactly the kinds the project file relies
// on (a non-negative integer that fits 64 bits is unsigned, a negative one
// signed, everything else, -0 included, a 64-bit float).

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/json.hpp"

namespace morvane::json {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  }
}

// Length of the well-formed UTF-8 sequence that starts at `s[i]` (a byte of
// 0x80 or more), or 0 when it is malformed, overlong, a surrogate or beyond U+10FFFF.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  std::size_t len;
  std::uint32_t cp;
  if ((c >> 5) == 0x6) {
    len = 2;
    cp = c & 0x1f;
  } else if ((c >> 4) == 0xe) {
    len = 3;
    cp = c & 0x0f;
  } else if ((c >> 3) == 0x1e) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc >> 6) != 0x2) return 0;
    cp = (cp << 6) | (cc & 0x3f);
  }
  if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10ffff ||
      (cp >= 0xd800 && cp <= 0xdfff))
    return 0;
  return len;
}

class Parser {
 public:
  Parser(std::string_view text, ParseOptions options) : text_(text), options_(options) {}

  Result<Value> run();

 private:
  struct Frame {
    Value* node;
    bool is_object;
  };

  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  void skip_space() {
    while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
  }

  // Line and column after the first `consumed` bytes (columns count bytes).
  std::string position_after(std::size_t consumed) const {
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < consumed && i < text_.size(); ++i) {
      if (text_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    return fmt::format("line {} column {}", line, consumed - line_start);
  }
  // An error about the byte at `offset`.
  std::unexpected<Error> error_at(std::string_view what, std::size_t offset) const {
    return std::unexpected(Error{fmt::format("{} at {}", what, position_after(offset + 1))});
  }
  std::unexpected<Error> error_here(std::string_view what) const { return error_at(what, pos_); }
  std::unexpected<Error> error_at_end(std::string_view what) const {
    return std::unexpected(Error{fmt::format("{} at {}", what, position_after(text_.size()))});
  }

  Result<bool> open(Value* slot, bool is_object);
  Status<Error> scalar(Value* slot);
  Status<Error> literal(std::string_view word, Value value, Value* slot);
  Result<std::string> string();
  Status<Error> escape(std::string& out);
  Result<std::uint32_t> hex4();
  Status<Error> number(Value* slot);
  Result<Value*> key_slot();

  std::string_view text_;
  ParseOptions options_;
  std::size_t pos_ = 0;
  std::vector<Frame> stack_;
};

Result<Value> Parser::run() {
  Value root;
  Value* slot = &root;
  bool need_value = true;
  for (;;) {
    if (need_value) {
      skip_space();
      if (at_end()) return error_at_end("EOF while parsing a value");
      const char c = peek();
      if (c == '[' || c == '{') {
        const bool is_object = c == '{';
        auto empty = open(slot, is_object);
        if (!empty) return std::unexpected(std::move(empty).error());
        if (!*empty && is_object) {
          auto next = key_slot();
          if (!next) return std::unexpected(std::move(next).error());
          slot = *next;
          continue;
        }
        if (!*empty) {
          slot = &stack_.back().node->emplace_back(nullptr);
          continue;
        }
      } else {
        auto done = scalar(slot);
        if (!done) return std::unexpected(std::move(done).error());
      }
    }
    // A value is complete: what follows it?
    need_value = true;
    skip_space();
    if (stack_.empty()) {
      if (!at_end()) return error_here("trailing characters");
      return root;
    }
    const Frame& top = stack_.back();
    const std::string_view eof_text = top.is_object ? "EOF while parsing an object" : "EOF while parsing a list";
    if (at_end()) return error_at_end(eof_text);
    const char c = peek();
    if (c == (top.is_object ? '}' : ']')) {
      ++pos_;
      stack_.pop_back();
      need_value = false;
      continue;
    }
    if (c != ',') return error_here(top.is_object ? "expected `,` or `}`" : "expected `,` or `]`");
    ++pos_;
    skip_space();
    if (at_end()) return error_at_end("EOF while parsing a value");
    if (peek() == ']' || peek() == '}') return error_here("trailing comma");
    if (top.is_object) {
      auto next = key_slot();
      if (!next) return std::unexpected(std::move(next).error());
      slot = *next;
    } else {
      slot = &top.node->emplace_back(nullptr);
    }
  }
}

// Opens a container at `slot`; true when it is empty and already closed.
Result<bool> Parser::open(Value* slot, bool is_object) {
  if (static_cast<int>(stack_.size()) >= max_depth) return error_here("recursion limit exceeded");
  *slot = is_object ? Value::object() : Value::array();
  ++pos_;
  skip_space();
  if (at_end()) return error_at_end(is_object ? "EOF while parsing an object" : "EOF while parsing a list");
  if (peek() == (is_object ? '}' : ']')) {
    ++pos_;
    return true;
  }
  stack_.push_back({slot, is_object});
  return false;
}

// Reads `"key":` inside the innermost object and returns the slot of its value.
Result<Value*> Parser::key_slot() {
  skip_space();
  if (at_end()) return error_at_end("EOF while parsing an object");
  if (peek() != '"') return error_here("key must be a string");
  auto key = string();
  if (!key) return std::unexpected(std::move(key).error());
  Value& object = *stack_.back().node;
  if (options_.reject_duplicate_keys && object.contains(*key))
    return error_at(fmt::format("duplicate field `{}`", *key), pos_ - 1);
  skip_space();
  if (at_end()) return error_at_end("EOF while parsing an object");
  if (peek() != ':') return error_here("expected `:`");
  ++pos_;
  Value& slot = object[*key];
  slot = nullptr;  // a repeated key: the later value replaces the earlier one
  return &slot;
}

Status<Error> Parser::scalar(Value* slot) {
  switch (peek()) {
    case 'n': return literal("null", Value(nullptr), slot);
    case 't': return literal("true", Value(true), slot);
    case 'f': return literal("false", Value(false), slot);
    case '"': {
      auto s = string();
      if (!s) return std::unexpected(std::move(s).error());
      *slot = std::move(*s);
      return {};
    }
    default:
      if (peek() == '-' || is_digit(peek())) return number(slot);
      return error_here("expected value");
  }
}

Status<Error> Parser::literal(std::string_view word, Value value, Value* slot) {
  for (char expected : word) {
    if (at_end()) return error_at_end("EOF while parsing a value");
    if (peek() != expected) return error_here("expected ident");
    ++pos_;
  }
  *slot = std::move(value);
  return {};
}

Result<std::string> Parser::string() {
  ++pos_;  // the opening quotation mark
  std::string out;
  for (;;) {
    const std::size_t run_start = pos_;
    while (pos_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      if (c < 0x80) {
        ++pos_;
        continue;
      }
      const std::size_t len = utf8_sequence_length(text_, pos_);
      if (len == 0) return error_here("invalid unicode code point");
      pos_ += len;
    }
    out.append(text_.substr(run_start, pos_ - run_start));
    if (at_end()) return error_at_end("EOF while parsing a string");
    const char c = peek();
    if (c == '"') {
      ++pos_;
      return out;
    }
    if (c != '\\') return error_here("control character (\\u0000-\\u001F) found while parsing a string");
    ++pos_;
    auto done = escape(out);
    if (!done) return std::unexpected(std::move(done).error());
  }
}

// After a backslash: one escape sequence, appended as UTF-8.
Status<Error> Parser::escape(std::string& out) {
  if (at_end()) return error_at_end("EOF while parsing a string");
  const char c = peek();
  ++pos_;
  switch (c) {
    case '"': out.push_back('"'); return {};
    case '\\': out.push_back('\\'); return {};
    case '/': out.push_back('/'); return {};
    case 'b': out.push_back('\b'); return {};
    case 'f': out.push_back('\f'); return {};
    case 'n': out.push_back('\n'); return {};
    case 'r': out.push_back('\r'); return {};
    case 't': out.push_back('\t'); return {};
    case 'u': break;
    default: return error_at("invalid escape", pos_ - 1);
  }
  auto unit = hex4();
  if (!unit) return std::unexpected(std::move(unit).error());
  std::uint32_t cp = *unit;
  if (cp >= 0xdc00 && cp <= 0xdfff) return error_at("lone leading surrogate in hex escape", pos_ - 1);
  if (cp >= 0xd800 && cp <= 0xdbff) {
    if (pos_ + 1 >= text_.size()) return error_at_end("EOF while parsing a string");
    if (text_[pos_] != '\\' || text_[pos_ + 1] != 'u') return error_here("unexpected end of hex escape");
    pos_ += 2;
    auto low = hex4();
    if (!low) return std::unexpected(std::move(low).error());
    if (*low < 0xdc00 || *low > 0xdfff) return error_at("lone leading surrogate in hex escape", pos_ - 1);
    cp = 0x10000 + ((cp - 0xd800) << 10) + (*low - 0xdc00);
  }
  append_utf8(out, cp);
  return {};
}

Result<std::uint32_t> Parser::hex4() {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    if (at_end()) return error_at_end("EOF while parsing a string");
    const int digit = hex_value(peek());
    if (digit < 0) return error_here("invalid escape");
    value = value * 16 + static_cast<std::uint32_t>(digit);
    ++pos_;
  }
  return value;
}

Status<Error> Parser::number(Value* slot) {
  const std::size_t start = pos_;
  const bool negative = peek() == '-';
  if (negative) ++pos_;
  auto digits = [&] {
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  };
  if (at_end()) return error_at_end("EOF while parsing a value");
  if (peek() == '0') {
    ++pos_;
    if (!at_end() && is_digit(peek())) return error_here("invalid number");
  } else if (is_digit(peek())) {
    digits();
  } else {
    return error_here("invalid number");
  }
  const std::size_t integer_end = pos_;
  bool is_float = false;
  if (!at_end() && peek() == '.') {
    ++pos_;
    if (at_end()) return error_at_end("EOF while parsing a value");
    if (!is_digit(peek())) return error_here("invalid number");
    digits();
    is_float = true;
  }
  std::size_t exponent_start = 0;
  if (!at_end() && (peek() == 'e' || peek() == 'E')) {
    ++pos_;
    if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
    exponent_start = pos_;
    if (at_end()) return error_at_end("EOF while parsing a value");
    if (!is_digit(peek())) return error_here("invalid number");
    digits();
    is_float = true;
  }
  const char* first = text_.data() + start;
  const char* last = text_.data() + pos_;

  if (!is_float) {
    if (!negative) {
      std::uint64_t v = 0;
      if (std::from_chars(first, last, v).ec == std::errc{}) {
        *slot = v;
        return {};
      }
    } else {
      std::int64_t v = 0;
      if (std::from_chars(first, last, v).ec == std::errc{} && v != 0) {
        *slot = v;
        return {};
      }
    }
    // Too large for 64 bits, or -0: a float.
  }
  double v = 0;
  const auto [end, ec] = std::from_chars(first, last, v, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Too large is an error; too small is zero. The decimal exponent of the
    // first significant digit tells which.
    long long power = 0;
    bool seen_digit = false;
    for (std::size_t i = start + (negative ? 1 : 0); i < pos_ && !seen_digit; ++i) {
      const char c = text_[i];
      if (c == 'e' || c == 'E') break;
      if (c == '.') continue;
      if (c != '0') {
        seen_digit = true;
        power = i < integer_end ? static_cast<long long>(integer_end - i) - 1
                                : -static_cast<long long>(i - integer_end);
      }
    }
    if (exponent_start != 0) {
      long long e = 0;
      for (std::size_t i = exponent_start; i < pos_ && e < 1'000'000; ++i) e = e * 10 + (text_[i] - '0');
      power += text_[exponent_start - 1] == '-' ? -e : e;
    }
    if (power > 0) return error_at("number out of range", pos_ - 1);
    *slot = negative ? -0.0 : 0.0;
    return {};
  }
  if (ec != std::errc{} || end != last) return error_at("invalid number", start);
  *slot = v;
  return {};
}

}  // namespace

Result<Value> parse(std::string_view text, ParseOptions options) { return Parser(text, options).run(); }

}  // namespace morvane::json
