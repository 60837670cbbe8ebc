#include "settings/toml_splice.hpp"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "core/utf8.hpp"

namespace morvane::settings {
namespace {

// One `key = value` statement: `start` is its line's first byte, `end` the
// byte after the newline that ends it (or the end of the text).
struct Statement {
  TomlPath key;
  std::size_t start = 0;
  std::size_t value_begin = 0;
  std::size_t value_end = 0;
  std::size_t end = 0;
};

// A header and the statements below it; the first section is the root
// (no header). `end` is where the next header's line starts.
struct Section {
  TomlPath header;
  bool array = false;
  std::size_t start = 0;
  std::size_t body_begin = 0;
  std::size_t end = 0;
  std::vector<Statement> statements;
};

// Reads the structure of a document that toml++ has already accepted, so it
// only has to find where things are, not judge them.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : t_(text) {}

  std::vector<Section> scan() {
    std::vector<Section> sections(1);
    while (i_ < t_.size()) {
      const std::size_t line_start = i_;
      skip_blanks();
      if (i_ >= t_.size()) break;
      const char c = t_[i_];
      if (c == '\n' || c == '\r' || c == '#') {
        to_line_end();
      } else if (c == '[') {
        const bool array = i_ + 1 < t_.size() && t_[i_ + 1] == '[';
        i_ += array ? 2 : 1;
        TomlPath header = key_path();
        skip_blanks();
        i_ = std::min(t_.size(), i_ + (array ? 2 : 1));
        to_line_end();
        sections.back().end = line_start;
        sections.push_back(Section{std::move(header), array, line_start, i_, 0, {}});
      } else {
        Statement st;
        st.start = line_start;
        st.key = key_path();
        skip_blanks();
        if (i_ < t_.size() && t_[i_] == '=') ++i_;
        skip_blanks();
        st.value_begin = i_;
        skip_value();
        st.value_end = i_;
        to_line_end();
        st.end = i_;
        sections.back().statements.push_back(std::move(st));
      }
    }
    sections.back().end = t_.size();
    return sections;
  }

 private:
  bool at(std::string_view s) const { return t_.substr(i_).starts_with(s); }
  void skip_blanks() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t')) ++i_;
  }
  void to_line_end() {
    while (i_ < t_.size() && t_[i_] != '\n') ++i_;
    if (i_ < t_.size()) ++i_;
  }

  std::string basic_string() {
    std::string out;
    ++i_;
    while (i_ < t_.size() && t_[i_] != '"') {
      if (t_[i_] != '\\') {
        out += t_[i_++];
        continue;
      }
      if (++i_ >= t_.size()) break;
      const char e = t_[i_++];
      switch (e) {
        case 'b': out += '\b'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'f': out += '\f'; break;
        case 'r': out += '\r'; break;
        case 'e': out += '\x1b'; break;
        case 'u':
        case 'U': {
          const std::size_t digits = e == 'u' ? 4 : 8;
          std::uint32_t cp = 0;
          for (std::size_t k = 0; k < digits && i_ < t_.size(); ++k, ++i_) {
            const char h = t_[i_];
            cp = cp * 16 + static_cast<std::uint32_t>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
          }
          append_utf8(out, cp);
          break;
        }
        default: out += e; break;
      }
    }
    if (i_ < t_.size()) ++i_;
    return out;
  }

  std::string key_part() {
    if (i_ >= t_.size()) return {};
    if (t_[i_] == '"') return basic_string();
    if (t_[i_] == '\'') {
      const std::size_t from = ++i_;
      while (i_ < t_.size() && t_[i_] != '\'') ++i_;
      std::string out(t_.substr(from, i_ - from));
      if (i_ < t_.size()) ++i_;
      return out;
    }
    const std::size_t from = i_;
    while (i_ < t_.size()) {
      const char c = t_[i_];
      const bool bare = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-';
      if (!bare) break;
      ++i_;
    }
    return std::string(t_.substr(from, i_ - from));
  }

  TomlPath key_path() {
    TomlPath path;
    while (true) {
      skip_blanks();
      path.push_back(key_part());
      skip_blanks();
      if (i_ < t_.size() && t_[i_] == '.') {
        ++i_;
        continue;
      }
      return path;
    }
  }

  void skip_multiline(std::string_view quotes, bool escapes) {
    i_ += 3;
    while (i_ < t_.size()) {
      if (escapes && t_[i_] == '\\') {
        i_ += 2;
      } else if (at(quotes)) {
        i_ += 3;
        // Up to two quotes may stand right before the closing delimiter.
        for (int extra = 0; extra < 2 && i_ < t_.size() && t_[i_] == quotes[0]; ++extra) ++i_;
        return;
      } else {
        ++i_;
      }
    }
    i_ = std::min(i_, t_.size());
  }

  void skip_string() {
    if (at("\"\"\"")) return skip_multiline("\"\"\"", true);
    if (at("'''")) return skip_multiline("'''", false);
    const char quote = t_[i_++];
    while (i_ < t_.size() && t_[i_] != quote) i_ += (quote == '"' && t_[i_] == '\\') ? 2 : 1;
    i_ = std::min(t_.size(), i_ + 1);
  }

  void skip_container() {
    ++i_;
    while (i_ < t_.size()) {
      const char c = t_[i_];
      if (c == ']' || c == '}') {
        ++i_;
        return;
      }
      if (c == '[' || c == '{') {
        skip_container();
      } else if (c == '"' || c == '\'') {
        skip_string();
      } else if (c == '#') {
        while (i_ < t_.size() && t_[i_] != '\n') ++i_;
      } else {
        ++i_;
      }
    }
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  void skip_value() {
    if (i_ >= t_.size()) return;
    const char c = t_[i_];
    if (c == '"' || c == '\'') return skip_string();
    if (c == '[' || c == '{') return skip_container();
    const std::size_t from = i_;
    auto bare = [&] {
      while (i_ < t_.size() && std::string_view(" \t\r\n#,]}").find(t_[i_]) == std::string_view::npos) ++i_;
    };
    bare();
    // A date and a time may be separated by a blank: 1979-05-27 07:32:00.
    const std::string_view token = t_.substr(from, i_ - from);
    if (token.size() == 10 && token[4] == '-' && token[7] == '-' && i_ + 1 < t_.size() && t_[i_] == ' ' &&
        is_digit(t_[i_ + 1])) {
      ++i_;
      bare();
    }
  }

  std::string_view t_;
  std::size_t i_ = 0;
};

bool has_prefix(const TomlPath& path, const TomlPath& prefix) {
  return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

TomlPath joined(const TomlPath& a, const TomlPath& b) {
  TomlPath out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

std::string render_path(const TomlPath& path) {
  std::string out;
  for (const auto& part : path) {
    if (!out.empty()) out += '.';
    out += render_toml_key(part);
  }
  return out;
}

std::expected<toml::table, std::string> parse_document(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error&) {
    return std::unexpected(std::string("the edited document does not parse"));
  }
}

bool equal_value(const toml::node& node, const TomlScalar& value) {
  if (const auto* s = std::get_if<std::string>(&value)) return node.is_string() && *node.value<std::string>() == *s;
  if (const auto* i = std::get_if<std::int64_t>(&value))
    return node.is_integer() && *node.value<std::int64_t>() == *i;
  return node.is_boolean() && *node.value<bool>() == std::get<bool>(value);
}

}  // namespace

std::string render_toml_scalar(const TomlScalar& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) return fmt::format("{}", *i);
  if (const auto* b = std::get_if<bool>(&value)) return *b ? "true" : "false";
  const std::string& s = std::get<std::string>(value);
  std::string out = "\"";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{:04X}", c);
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

std::string render_toml_key(std::string_view key) {
  const bool bare = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
  return bare ? std::string(key) : render_toml_scalar(std::string(key));
}

std::expected<TomlSplicer, std::string> TomlSplicer::open(std::string text) {
  auto doc = parse_document(text);
  if (!doc) return std::unexpected(std::move(doc).error());
  return TomlSplicer(std::move(text), std::move(*doc));
}

std::expected<void, std::string> TomlSplicer::commit(std::string text) {
  auto doc = parse_document(text);
  if (!doc) return std::unexpected(std::move(doc).error());
  text_ = std::move(text);
  doc_ = std::move(*doc);
  return {};
}

const toml::node* TomlSplicer::find(const TomlPath& path) const {
  const toml::node* node = &doc_;
  for (const auto& part : path) {
    const auto* table = node->as_table();
    if (table == nullptr) return nullptr;
    node = table->get(part);
    if (node == nullptr) return nullptr;
  }
  return node;
}

bool TomlSplicer::is_standard_table(const TomlPath& path) const {
  const toml::node* node = find(path);
  return node != nullptr && node->is_table() && !node->as_table()->is_inline();
}

std::expected<void, std::string> TomlSplicer::ensure_table(const TomlPath& path) {
  if (is_standard_table(path)) return {};
  if (find(path) != nullptr) {
    if (auto removed = remove(path); !removed) return removed;
  }
  const std::string newline = text_.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  std::string text = text_;
  if (!text.empty()) text += text.ends_with('\n') ? newline : newline + newline;
  text += '[';
  text += render_path(path);
  text += ']';
  text += newline;
  return commit(std::move(text));
}

std::expected<void, std::string> TomlSplicer::set(const TomlPath& table, std::string_view key, const TomlScalar& value,
                                                  bool rewrite) {
  TomlPath full = table;
  full.emplace_back(key);
  const toml::node* current = find(full);
  if (current != nullptr && !rewrite && equal_value(*current, value)) return {};

  std::vector<Section> sections = Scanner(text_).scan();
  for (const Section& section : sections) {
    if (section.array) continue;
    for (const Statement& st : section.statements) {
      if (joined(section.header, st.key) != full) continue;
      std::string text = text_;
      text.replace(st.value_begin, st.value_end - st.value_begin, render_toml_scalar(value));
      return commit(std::move(text));
    }
  }

  if (current != nullptr) {
    if (auto removed = remove(full); !removed) return removed;
    sections = Scanner(text_).scan();
  }
  const std::string newline = text_.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  const std::string line = render_toml_key(key) + " = " + render_toml_scalar(value) + newline;
  auto section = std::find_if(sections.begin(), sections.end(),
                              [&](const Section& s) { return !s.array && s.header == table && !table.empty(); });
  if (table.empty()) section = sections.begin();
  std::string text = text_;
  if (section == sections.end()) {
    // A table made by dotted keys (`paths.luts = ...` under [storage]) takes
    // its new key the same way, after the last of those keys.
    for (const Section& s : sections) {
      if (s.array || s.header.size() >= table.size() || !has_prefix(table, s.header)) continue;
      const Statement* last = nullptr;
      for (const Statement& st : s.statements) {
        if (has_prefix(joined(s.header, st.key), table)) last = &st;
      }
      if (last == nullptr) continue;
      TomlPath dotted(table.begin() + static_cast<std::ptrdiff_t>(s.header.size()), table.end());
      dotted.emplace_back(key);
      std::string insert = render_path(dotted) + " = " + render_toml_scalar(value) + newline;
      if (last->end > 0 && text[last->end - 1] != '\n') insert = newline + insert;
      text.insert(last->end, insert);
      return commit(std::move(text));
    }
    if (!text.empty()) text += text.ends_with('\n') ? newline : newline + newline;
    text += "[" + render_path(table) + "]" + newline + line;
    return commit(std::move(text));
  }
  const std::size_t at = section->statements.empty() ? section->body_begin : section->statements.back().end;
  std::string insert = line;
  if (at > 0 && text[at - 1] != '\n') insert = newline + insert;
  text.insert(at, insert);
  return commit(std::move(text));
}

std::expected<void, std::string> TomlSplicer::remove(const TomlPath& path) {
  if (path.empty() || find(path) == nullptr) return {};
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  for (const Section& section : Scanner(text_).scan()) {
    if (!section.header.empty() && has_prefix(section.header, path)) {
      ranges.emplace_back(section.start, section.end);
      continue;
    }
    for (const Statement& st : section.statements) {
      if (has_prefix(joined(section.header, st.key), path)) ranges.emplace_back(st.start, st.end);
    }
  }
  std::sort(ranges.begin(), ranges.end());
  std::string text = text_;
  for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) text.erase(it->first, it->second - it->first);
  return commit(std::move(text));
}

std::expected<void, std::string> TomlSplicer::remove_if_empty(const TomlPath& path) {
  const toml::node* node = find(path);
  if (node == nullptr || !node->is_table() || !node->as_table()->empty()) return {};
  return remove(path);
}

}  // namespace morvane::settings
