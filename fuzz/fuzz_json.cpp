// Feeds arbitrary bytes to the JSON reader. Whatever parses is written back
// with json::Writer and must parse again to the same tree, and the record
// readers of the time values and the schema header run on it: a value they
// accept must survive its own write and read unchanged.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json.hpp"
#include "models/schema.hpp"
#include "models/time.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

using morvane::json::Value;
namespace json = morvane::json;
namespace models = morvane::models;

using morvane::fuzz::check;

// The tree as the writer can hold it: 64-bit floats narrowed to 32 bits.
Value narrowed(const Value& node) {
  if (node.is_number_float()) return static_cast<double>(static_cast<float>(node.get<double>()));
  if (node.is_array()) {
    Value out = Value::array();
    for (const Value& e : node) out.push_back(narrowed(e));
    return out;
  }
  if (node.is_object()) {
    Value out = Value::object();
    for (auto it = node.begin(); it != node.end(); ++it) out[it.key()] = narrowed(it.value());
    return out;
  }
  return node;
}

void write_tree(json::Writer& w, const Value& node) {
  switch (node.type()) {
    case Value::value_t::null: w.null(); break;
    case Value::value_t::boolean: w.boolean(node.get<bool>()); break;
    case Value::value_t::number_unsigned: w.u64(node.get<std::uint64_t>()); break;
    case Value::value_t::number_integer: w.i64(node.get<std::int64_t>()); break;
    case Value::value_t::number_float: w.f32(static_cast<float>(node.get<double>())); break;
    case Value::value_t::string: w.string(node.get_ref<const std::string&>()); break;
    case Value::value_t::array:
      w.begin_array();
      for (const Value& e : node) write_tree(w, e);
      w.end_array();
      break;
    case Value::value_t::object:
      w.begin_object();
      for (auto it = node.begin(); it != node.end(); ++it) {
        w.key(it.key());
        write_tree(w, it.value());
      }
      w.end_object();
      break;
    default: break;
  }
}

template <class T>
void round_trip_record(const Value& node) {
  auto value = T::from_json(node);
  if (!value) return;
  json::Writer w;
  value->write_json(w);
  auto text = std::move(w).finish();
  check(text.has_value());
  auto again = json::parse(*text);
  check(again.has_value());
  auto back = T::from_json(*again);
  check(back.has_value() && *back == *value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto tree = json::parse(text);
  auto strict = json::parse(text, {.reject_duplicate_keys = true});
  if (strict) check(tree.has_value() && *strict == *tree);
  if (!tree) {
    check(!tree.error().message().empty());
    return 0;
  }

  json::Writer w;
  write_tree(w, *tree);
  if (auto written = std::move(w).finish()) {
    auto again = json::parse(*written);
    check(again.has_value() && narrowed(*again) == narrowed(*tree));
  }

  round_trip_record<models::Rational>(*tree);
  round_trip_record<models::RationalTime>(*tree);
  round_trip_record<models::TimeRange>(*tree);
  round_trip_record<models::ProjectSchema>(*tree);
  (void)models::track_kind_from_json(*tree);
  (void)models::slot_media_from_json(*tree);
  (void)json::read_f32_quad(*tree);
  (void)json::read_rgba(*tree);
  (void)json::read_string_list(*tree);
  if (auto range = models::TimeRange::from_json(*tree)) (void)range->end();
  return 0;
}
