#pragma once
// Format-preserving edits of a TOML document held as text.
//
// toml++ reads documents but cannot write one back without re-rendering it,
// which would drop comments and layout. `TomlSplicer` instead keeps the text
// and changes only the bytes of what it is told to change: a value's text is
// replaced in place, a new key is appended to its table's section, a key's
// statement is removed with its line(s), a table is appended at the end. Every
// edit re-reads the result with toml++, so the document seen by the next
// edit is always the one the text holds; an edit that would leave the text
// unreadable fails and leaves the text as it was.
//
// The text must parse when the splicer is made. Plain value type, one thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <toml++/toml.h>

namespace morvane::settings {

// A value the splicer can write.
using TomlScalar = std::variant<std::string, std::int64_t, bool>;

// A key path of the document: {"storage", "paths"}.
using TomlPath = std::vector<std::string>;

// The TOML text of a scalar: a basic string with escapes, a decimal integer,
// true or false.
std::string render_toml_scalar(const TomlScalar& value);

// A key as written in a header or statement: bare when it can be, else quoted.
std::string render_toml_key(std::string_view key);

class TomlSplicer {
 public:
  // Fails when the text is not a TOML document.
  static std::expected<TomlSplicer, std::string> open(std::string text);

  const std::string& text() const { return text_; }
  const toml::table& document() const { return doc_; }

  // The node at `path`, or null.
  const toml::node* find(const TomlPath& path) const;
  // A table written with a header or implied by one (not inline, not an array).
  bool is_standard_table(const TomlPath& path) const;

  // Makes `path` a standard table: a missing key, or a key holding anything
  // else, becomes a new empty table appended at the end of the document.
  std::expected<void, std::string> ensure_table(const TomlPath& path);
  // Sets `table.key`: left untouched when it already holds an equal value of
  // the same type (unless `rewrite`), replaced in place when it holds another
  // value, appended to the table's section otherwise.
  std::expected<void, std::string> set(const TomlPath& table, std::string_view key, const TomlScalar& value,
                                       bool rewrite = false);
  // Removes whatever defines `path`: its statements and its table sections.
  std::expected<void, std::string> remove(const TomlPath& path);
  // Removes `path` when it is a table with no entries.
  std::expected<void, std::string> remove_if_empty(const TomlPath& path);

 private:
  TomlSplicer(std::string text, toml::table doc) : text_(std::move(text)), doc_(std::move(doc)) {}
  std::expected<void, std::string> commit(std::string text);

  std::string text_;
  toml::table doc_;
};

}  // namespace morvane::settings
