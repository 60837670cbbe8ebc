#include "storage/persisted_record.hpp"

#include <cmath>
#include <iterator>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json_position.hpp"

namespace morvane::storage {
namespace {

using Type = RecordNode::Type;

RecordError error_at(std::string message, std::size_t offset) { return RecordError{std::move(message), offset, 0, 0}; }

// Builds the tree; keeps every key, counts depth against the budget.
class TreeBuilder {
 public:
  TreeBuilder(const std::size_t* consumed, std::size_t size) : consumed_(consumed), size_(size) {}

  bool null() { return place(RecordNode{}); }
  bool boolean(bool v) {
    RecordNode n;
    n.type = Type::Boolean;
    n.boolean = v;
    return place(std::move(n));
  }
  bool number_integer(std::int64_t v) {
    RecordNode n;
    n.type = Type::Negative;
    n.negative = v;
    return place_number(std::move(n));
  }
  bool number_unsigned(std::uint64_t v) {
    RecordNode n;
    n.type = Type::Unsigned;
    n.unsigned_value = v;
    return place_number(std::move(n));
  }
  bool number_float(double v, const std::string&) {
    if (!std::isfinite(v)) return fail("number out of range");
    RecordNode n;
    n.type = Type::Float;
    n.floating = v;
    return place_number(std::move(n));
  }
  bool string(std::string& v) {
    RecordNode n;
    n.type = Type::String;
    n.string = std::move(v);
    return place(std::move(n));
  }
  bool binary(nlohmann::json::binary_t&) { return fail("unexpected binary value"); }
  bool start_object(std::size_t) { return open(Type::Object); }
  bool key(std::string& k) {
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Type::Array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    if (complete_) {
      trailing_ = true;
      return fail("trailing characters");
    }
    std::string what = json::parse_error_text(ex);
    if (*consumed_ == 0 || what.find("unexpected end of input") != std::string::npos) {
      if (stack_.empty() && !complete_) return fail("EOF while parsing a value");
    }
    return fail(what);
  }

  RecordNode& root() { return root_; }
  bool complete() const { return complete_; }
  bool trailing() const { return trailing_; }
  const std::optional<RecordError>& error() const { return error_; }

 private:
  bool fail(std::string message) {
    if (!error_) error_ = error_at(std::move(message), *consumed_);
    return false;
  }

  RecordNode* slot(RecordNode&& node) {
    node.offset = *consumed_;
    if (stack_.empty()) {
      root_ = std::move(node);
      return &root_;
    }
    RecordNode& top = *stack_.back();
    if (top.type == Type::Array) {
      top.items.push_back(std::move(node));
      return &top.items.back();
    }
    top.keys.push_back(std::move(pending_key_));
    top.items.push_back(std::move(node));
    return &top.items.back();
  }

  // The lexer has read one byte past a number unless the text ended there.
  bool place_number(RecordNode&& node) {
    RecordNode* placed = slot(std::move(node));
    if (*consumed_ < size_ && placed->offset > 0) --placed->offset;
    if (stack_.empty()) complete_ = true;
    return true;
  }

  bool place(RecordNode&& node) {
    slot(std::move(node));
    if (stack_.empty()) complete_ = true;
    return true;
  }

  bool open(Type type) {
    if (stack_.size() >= record_depth_budget) return fail("recursion limit exceeded");
    RecordNode node;
    node.type = type;
    stack_.push_back(slot(std::move(node)));
    return true;
  }

  bool close() {
    stack_.back()->offset = *consumed_;
    stack_.pop_back();
    if (stack_.empty()) complete_ = true;
    return true;
  }

  const std::size_t* consumed_;
  std::size_t size_;
  RecordNode root_;
  std::vector<RecordNode*> stack_;
  std::string pending_key_;
  bool complete_ = false;
  bool trailing_ = false;
  std::optional<RecordError> error_;
};

void locate(RecordError& error, std::string_view text) {
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < error.offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  error.line = line;
  error.column = error.offset - line_start;
}

std::string describe(const RecordNode& node) {
  switch (node.type) {
    case Type::Null: return "null";
    case Type::Boolean: return fmt::format("boolean `{}`", node.boolean);
    case Type::Negative: return fmt::format("integer `{}`", node.negative);
    case Type::Unsigned: return fmt::format("integer `{}`", node.unsigned_value);
    case Type::Float: return fmt::format("floating point `{}`", node.floating);
    case Type::String: return "a string";
    case Type::Array: return "sequence";
    case Type::Object: return "map";
  }
  return "value";
}

template <class T>
RecordResult<T> read_unsigned(const RecordNode& node, std::string_view name) {
  if (node.type != Type::Unsigned) return std::unexpected(record_type_error(node, name));
  if (node.unsigned_value > std::numeric_limits<T>::max())
    return std::unexpected(error_at(fmt::format("invalid value: integer `{}`, expected {}", node.unsigned_value, name),
                                    node.offset));
  return static_cast<T>(node.unsigned_value);
}

}  // namespace

std::string RecordError::text() const { return fmt::format("{} at line {} column {}", message, line, column); }

RecordError record_type_error(const RecordNode& found, std::string_view expected) {
  return error_at(fmt::format("invalid type: {}, expected {}", describe(found), expected), found.offset);
}

RecordResult<std::string> read_record_text(const RecordNode& node) {
  if (node.type != Type::String) return std::unexpected(record_type_error(node, "a string"));
  return node.string;
}

RecordResult<std::optional<std::string>> read_record_optional_text(const RecordNode& node) {
  if (node.type == Type::Null) return std::nullopt;
  if (node.type != Type::String) return std::unexpected(record_type_error(node, "a string"));
  return std::optional(node.string);
}

RecordResult<std::uint32_t> read_record_u32(const RecordNode& node) { return read_unsigned<std::uint32_t>(node, "u32"); }

RecordResult<std::uint8_t> read_record_u8(const RecordNode& node) { return read_unsigned<std::uint8_t>(node, "u8"); }

RecordResult<float> read_record_f32(const RecordNode& node) {
  switch (node.type) {
    case Type::Unsigned: return static_cast<float>(node.unsigned_value);
    case Type::Negative: return static_cast<float>(node.negative);
    case Type::Float: return static_cast<float>(node.floating);
    default: return std::unexpected(record_type_error(node, "f32"));
  }
}

RecordResult<std::array<std::uint8_t, 4>> read_record_colour(const RecordNode& node) {
  if (node.type != Type::Array) return std::unexpected(record_type_error(node, "an array of length 4"));
  std::array<std::uint8_t, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    if (i >= node.items.size())
      return std::unexpected(error_at(fmt::format("invalid length {}, expected an array of length 4", i), node.offset));
    auto v = read_record_u8(node.items[i]);
    if (!v) return std::unexpected(std::move(v).error());
    out[i] = *v;
  }
  if (node.items.size() > 4) return std::unexpected(error_at("trailing characters", node.items[4].offset));
  return out;
}

RecordResult<void> read_record(const RecordNode& node, std::string_view name, std::span<const RecordField> fields) {
  const std::string description =
      fmt::format("{} with {} element{}", name, fields.size(), fields.size() == 1 ? "" : "s");
  if (node.type == Type::Array) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i >= node.items.size())
        return std::unexpected(error_at(fmt::format("invalid length {}, expected {}", i, description), node.offset));
      if (auto read = fields[i].read(node.items[i]); !read) return read;
    }
    if (node.items.size() > fields.size())
      return std::unexpected(error_at("trailing characters", node.items[fields.size()].offset));
    return {};
  }
  if (node.type != Type::Object) return std::unexpected(record_type_error(node, name));
  std::vector<bool> seen(fields.size(), false);
  for (std::size_t m = 0; m < node.keys.size(); ++m) {
    const std::string& key = node.keys[m];
    const RecordNode& value = node.items[m];
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key != key) continue;
      if (seen[i]) return std::unexpected(error_at(fmt::format("duplicate field `{}`", key), value.offset));
      seen[i] = true;
      if (auto read = fields[i].read(value); !read) return read;
      break;
    }
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!seen[i]) return std::unexpected(error_at(fmt::format("missing field `{}`", fields[i].key), node.offset));
  }
  return {};
}

RecordResult<void> read_record_document(std::string_view text,
                                        const std::function<RecordResult<void>(const RecordNode&)>& read_value) {
  std::size_t consumed = 0;
  TreeBuilder builder(&consumed, text.size());
  const char* base = text.data();
  const bool ok = nlohmann::json::sax_parse(json::CountingIterator(base, base, &consumed),
                                            json::CountingIterator(base, base + text.size(), &consumed), &builder,
                                            nlohmann::json::input_format_t::json, /*strict=*/true,
                                            /*ignore_comments=*/false);
  if (!ok && !builder.trailing()) {
    RecordError error = builder.error().value_or(error_at("invalid JSON", consumed));
    locate(error, text);
    return std::unexpected(std::move(error));
  }
  if (auto read = read_value(builder.root()); !read) {
    RecordError error = std::move(read).error();
    locate(error, text);
    return std::unexpected(std::move(error));
  }
  if (!ok) {
    RecordError error = *builder.error();
    locate(error, text);
    return std::unexpected(std::move(error));
  }
  return {};
}

RecordResult<DraftMeta> read_draft_meta(std::string_view text) {
  DraftMeta meta;
  const RecordField fields[] = {
      {"name", [&](const RecordNode& n) -> RecordResult<void> {
         auto v = read_record_text(n);
         if (!v) return std::unexpected(std::move(v).error());
         meta.name = std::move(*v);
         return {};
       }},
  };
  auto read = read_record_document(text, [&](const RecordNode& n) { return read_record(n, "struct DraftMeta", fields); });
  if (!read) return std::unexpected(std::move(read).error());
  return meta;
}

RecordResult<PersistedSessionHeader> read_persisted_session_header(std::string_view text) {
  PersistedSessionHeader header;
  // The header reader looks at `version` only: the rest of a session is
  // skipped like any unknown key.
  const RecordField fields[] = {
      {"version", [&](const RecordNode& n) -> RecordResult<void> {
         auto v = read_record_u32(n);
         if (!v) return std::unexpected(std::move(v).error());
         header.version = *v;
         return {};
       }},
  };
  auto read = read_record_document(
      text, [&](const RecordNode& n) { return read_record(n, "struct PersistedSessionHeader", fields); });
  if (!read) return std::unexpected(std::move(read).error());
  return header;
}

}  // namespace morvane::storage
