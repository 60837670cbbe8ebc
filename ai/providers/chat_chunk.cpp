#include "ai/providers/chat_chunk.hpp"

#include "ai/providers/provider.hpp"
#include "core/utf8.hpp"

namespace morvane::ai {

ChunkFields chat_chunk_fields(const json::Value& chunk) {
  ChunkFields out;
  if (!chunk.is_object()) return out;
  const auto choices = chunk.find("choices");
  if (choices == chunk.end() || !choices->is_array() || choices->empty()) return out;
  const json::Value& choice = (*choices)[0];
  if (!choice.is_object()) return out;
  auto string_of = [](const json::Value& object, const char* key) -> std::optional<std::string> {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  out.finish_reason = string_of(choice, "finish_reason");
  const auto delta = choice.find("delta");
  if (delta == choice.end() || !delta->is_object()) return out;
  out.content = string_of(*delta, "content");
  const auto calls = delta->find("tool_calls");
  if (calls == delta->end() || !calls->is_array()) return out;
  for (const json::Value& call : *calls) {
    if (!call.is_object()) continue;
    ChunkToolCall fragment;
    if (const auto i = call.find("index"); i != call.end() && i->is_number_unsigned()) {
      fragment.index = i->get<std::uint64_t>();
    }
    fragment.id = string_of(call, "id");
    if (const auto function = call.find("function"); function != call.end() && function->is_object()) {
      fragment.name = string_of(*function, "name");
      fragment.arguments = string_of(*function, "arguments");
    }
    out.tool_calls.push_back(std::move(fragment));
  }
  return out;
}

namespace {

// A one-pass reader of standard JSON that declines (returns false) at the
// first thing it does not handle; the tree reader then has the last word.
class FastReader {
 public:
  explicit FastReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool read(ChunkFields& out) {
    skip_white();
    if (!at('{')) return false;
    bool seen_choices = false;
    if (!object([&](std::string_view key) {
          if (key != "choices") return skip_value();
          if (seen_choices) return false;
          seen_choices = true;
          return choices(out);
        })) {
      return false;
    }
    skip_white();
    return p_ == end_;
  }

 private:
  static constexpr int max_depth = 100;

  bool at(char c) const { return p_ < end_ && *p_ == c; }

  void skip_white() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  // Calls `on_key(key)` with the reader at the member's value; the callback
  // reads the value.
  template <class F>
  bool object(F&& on_key) {
    if (++depth_ > max_depth) return false;
    ++p_;  // '{'
    skip_white();
    if (at('}')) {
      ++p_;
      --depth_;
      return true;
    }
    for (;;) {
      skip_white();
      key_.clear();
      if (!at('"') || !string(&key_)) return false;
      skip_white();
      if (!at(':')) return false;
      ++p_;
      skip_white();
      if (!on_key(std::string_view(key_))) return false;
      skip_white();
      if (at(',')) {
        ++p_;
        continue;
      }
      if (!at('}')) return false;
      ++p_;
      --depth_;
      return true;
    }
  }

  template <class F>
  bool array(F&& on_element) {
    if (++depth_ > max_depth) return false;
    ++p_;  // '['
    skip_white();
    if (at(']')) {
      ++p_;
      --depth_;
      return true;
    }
    for (std::size_t i = 0;; ++i) {
      skip_white();
      if (!on_element(i)) return false;
      skip_white();
      if (at(',')) {
        ++p_;
        continue;
      }
      if (!at(']')) return false;
      ++p_;
      --depth_;
      return true;
    }
  }

  bool choices(ChunkFields& out) {
    if (!at('[')) return skip_value();
    return array([&](std::size_t i) {
      if (i > 0 || !at('{')) return skip_value();
      return choice(out);
    });
  }

  // Duplicate members decline: the tree reader keeps the later one.
  bool choice(ChunkFields& out) {
    bool seen_reason = false, seen_delta = false;
    return object([&](std::string_view key) {
      if (key == "finish_reason") {
        if (std::exchange(seen_reason, true)) return false;
        return optional_string(out.finish_reason);
      }
      if (key == "delta") {
        if (std::exchange(seen_delta, true)) return false;
        return at('{') ? delta(out) : skip_value();
      }
      return skip_value();
    });
  }

  bool delta(ChunkFields& out) {
    bool seen_content = false, seen_calls = false;
    return object([&](std::string_view key) {
      if (key == "content") {
        if (std::exchange(seen_content, true)) return false;
        return optional_string(out.content);
      }
      if (key == "tool_calls") {
        if (std::exchange(seen_calls, true)) return false;
        if (!at('[')) return skip_value();
        return array([&](std::size_t) {
          if (!at('{')) return skip_value();
          out.tool_calls.emplace_back();
          return tool_call(out.tool_calls.back());
        });
      }
      return skip_value();
    });
  }

  bool tool_call(ChunkToolCall& call) {
    bool seen_index = false, seen_id = false, seen_function = false;
    return object([&](std::string_view key) {
      if (key == "index") {
        if (std::exchange(seen_index, true)) return false;
        if (at('-') || (p_ < end_ && *p_ >= '0' && *p_ <= '9')) return number(&call.index);
        return skip_value();
      }
      if (key == "id") {
        if (std::exchange(seen_id, true)) return false;
        return optional_string(call.id);
      }
      if (key == "function") {
        if (std::exchange(seen_function, true)) return false;
        if (!at('{')) return skip_value();
        bool seen_name = false, seen_arguments = false;
        return object([&](std::string_view k) {
          if (k == "name") {
            if (std::exchange(seen_name, true)) return false;
            return optional_string(call.name);
          }
          if (k == "arguments") {
            if (std::exchange(seen_arguments, true)) return false;
            return optional_string(call.arguments);
          }
          return skip_value();
        });
      }
      return skip_value();
    });
  }

  // A string value is kept; any other value is read past.
  bool optional_string(std::optional<std::string>& to) {
    if (!at('"')) return skip_value();
    to.emplace();
    return string(&*to);
  }

  bool skip_value() {
    if (p_ >= end_) return false;
    switch (*p_) {
      case '{': return object([&](std::string_view) { return skip_value(); });
      case '[': return array([&](std::size_t) { return skip_value(); });
      case '"': return string(nullptr);
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return number(nullptr);
    }
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  // Reads a number; `unsigned_value` receives it when it is a non-negative
  // integer (and stays 0 otherwise). Exponents and long numbers decline: the
  // tree reader decides about their range.
  bool number(std::uint64_t* unsigned_value) {
    const char* start = p_;
    const bool negative = at('-');
    if (negative) ++p_;
    if (p_ >= end_ || *p_ < '0' || *p_ > '9') return false;
    const char* digits = p_;
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    const std::size_t digit_count = static_cast<std::size_t>(p_ - digits);
    bool fraction = false;
    if (at('.')) {
      fraction = true;
      ++p_;
      const char* fraction_start = p_;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
      if (p_ == fraction_start) return false;
    }
    if (at('e') || at('E')) return false;
    if (p_ - start > 40) return false;
    if (!negative && !fraction) {
      if (digit_count > 19) return false;
      std::uint64_t value = 0;
      for (const char* d = digits; d < p_; ++d) value = value * 10 + static_cast<std::uint64_t>(*d - '0');
      if (unsigned_value != nullptr) *unsigned_value = value;
    }
    return true;
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // A string at '"'; its decoded text goes to `out` when given.
  bool string(std::string* out) {
    ++p_;  // '"'
    for (;;) {
      const char* run = p_;
      while (p_ < end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20) ++p_;
      if (out != nullptr) out->append(run, p_);
      if (p_ >= end_ || static_cast<unsigned char>(*p_) < 0x20) return false;
      if (*p_ == '"') {
        ++p_;
        return true;
      }
      ++p_;  // '\\'
      if (p_ >= end_) return false;
      char decoded;
      switch (*p_) {
        case '"': decoded = '"'; break;
        case '\\': decoded = '\\'; break;
        case '/': decoded = '/'; break;
        case 'b': decoded = '\b'; break;
        case 'f': decoded = '\f'; break;
        case 'n': decoded = '\n'; break;
        case 'r': decoded = '\r'; break;
        case 't': decoded = '\t'; break;
        case 'u': {
          if (end_ - p_ < 5) return false;
          int code = 0;
          for (int i = 1; i <= 4; ++i) {
            const int h = hex(p_[i]);
            if (h < 0) return false;
            code = code * 16 + h;
          }
          if (code >= 0xD800 && code <= 0xDFFF) return false;  // pairs are the tree reader's
          p_ += 5;
          if (out != nullptr) append_utf8(*out, static_cast<char32_t>(code));
          continue;
        }
        default: return false;
      }
      ++p_;
      if (out != nullptr) out->push_back(decoded);
    }
  }

  const char* p_;
  const char* end_;
  int depth_ = 0;
  std::string key_;
};

}  // namespace

std::optional<ChunkFields> chat_chunk_fields_fast(std::string_view payload) {
  if (!is_valid_utf8(payload)) return std::nullopt;
  ChunkFields out;
  FastReader reader(payload);
  if (!reader.read(out)) return std::nullopt;
  return out;
}

}  // namespace morvane::ai
