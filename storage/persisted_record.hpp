#pragma once
// Strict readers for the small JSON records the program keeps on disk (the
// draft metadata, the assistant session's version header, and the records
// nested in them), so that files written by any version, edited by hand or
// damaged are accepted or refused the same way.
//
// A record is an object or an array. In an object, a declared key may appear
// once (a repetition fails even with an equal value), a missing declared key
// fails, and any other key is skipped whatever it holds. In the array form
// the fields come in declaration order. Containers nest at most 128 deep,
// unknown keys' values included. After the document's one record only
// whitespace may follow. Every error names the line and column where it
// stopped; nothing is partly accepted.
//
// The text goes through nlohmann's SAX parser into a small tree that keeps
// repeated keys and positions; the record readers then walk the tree.
// Stateless; any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvane::storage {

inline constexpr std::size_t record_depth_budget = 128;

struct RecordError {
  std::string message;  // without the position
  std::size_t offset = 0;
  std::size_t line = 0;
  std::size_t column = 0;
  std::string text() const;  // "{message} at line L column C"
};

template <class T>
using RecordResult = std::expected<T, RecordError>;

struct RecordNode {
  enum class Type : std::uint8_t { Null, Boolean, Negative, Unsigned, Float, String, Array, Object };
  Type type = Type::Null;
  bool boolean = false;
  std::int64_t negative = 0;
  std::uint64_t unsigned_value = 0;
  double floating = 0;
  std::string string;
  std::vector<RecordNode> items;  // an array's elements, or an object's values
  std::vector<std::string> keys;  // an object's keys, beside `items`; in order, repeats kept
  std::size_t offset = 0;                                   // where the value ended in the text
};

// ---- element readers ---------------------------------------------------------

RecordResult<std::string> read_record_text(const RecordNode& node);
RecordResult<std::optional<std::string>> read_record_optional_text(const RecordNode& node);
RecordResult<std::uint32_t> read_record_u32(const RecordNode& node);
RecordResult<std::uint8_t> read_record_u8(const RecordNode& node);
RecordResult<float> read_record_f32(const RecordNode& node);
// Exactly four integers 0..255.
RecordResult<std::array<std::uint8_t, 4>> read_record_colour(const RecordNode& node);

template <class F>
auto read_record_array(const RecordNode& node, F&& read_element)
    -> RecordResult<std::vector<typename decltype(read_element(node))::value_type>>;

// One declared field: its key and what reads its value.
struct RecordField {
  std::string_view key;
  std::function<RecordResult<void>(const RecordNode&)> read;
};

// `name` is the record's description in messages without the count
// ("struct DraftMeta"); the array form's length error adds " with N
// element(s)".
RecordResult<void> read_record(const RecordNode& node, std::string_view name, std::span<const RecordField> fields);

// Parses a whole document and hands its value to `read_value`; the trailing
// check comes after the record has been read.
RecordResult<void> read_record_document(std::string_view text,
                                        const std::function<RecordResult<void>(const RecordNode&)>& read_value);

// ---- the records ---------------------------------------------------------------

struct DraftMeta {
  std::string name;
  friend bool operator==(const DraftMeta&, const DraftMeta&) = default;
};

struct PersistedSessionHeader {
  std::uint32_t version = 0;
  friend bool operator==(const PersistedSessionHeader&, const PersistedSessionHeader&) = default;
};

RecordResult<DraftMeta> read_draft_meta(std::string_view text);
RecordResult<PersistedSessionHeader> read_persisted_session_header(std::string_view text);

// ---- implementation --------------------------------------------------------------

RecordError record_type_error(const RecordNode& found, std::string_view expected);

template <class F>
auto read_record_array(const RecordNode& node, F&& read_element)
    -> RecordResult<std::vector<typename decltype(read_element(node))::value_type>> {
  using T = typename decltype(read_element(node))::value_type;
  if (node.type != RecordNode::Type::Array) return std::unexpected(record_type_error(node, "a sequence"));
  std::vector<T> out;
  out.reserve(node.items.size());
  for (const RecordNode& element : node.items) {
    auto value = read_element(element);
    if (!value) return std::unexpected(std::move(value).error());
    out.push_back(std::move(*value));
  }
  return out;
}

}  // namespace morvane::storage
