#include "ai/wire/track_commands.hpp"

namespace morvane::ai::wire {
namespace {

constexpr std::array<std::string_view, 3> generator_tags{
    WireRecord<WireGenerator::Text>::tag, WireRecord<WireGenerator::Solid>::tag,
    WireRecord<WireGenerator::Shape>::tag};

Result<std::size_t> read_tag(const Value& tag) {
  if (!tag.is_string()) return std::unexpected(invalid_type(tag, "variant identifier"));
  const std::string& text = tag.get_ref<const std::string&>();
  for (std::size_t i = 0; i < generator_tags.size(); ++i)
    if (generator_tags[i] == text) return i;
  return std::unexpected(unknown_variant(text, generator_tags));
}

template <class V>
Result<WireGenerator> read_variant(Value& rest) {
  auto variant = read_record<V>(rest);
  if (!variant) return std::unexpected(std::move(variant).error());
  return WireGenerator{std::move(*variant)};
}

template <class V>
Schema variant_schema() {
  Schema schema = record_members_schema<V>();
  add_variant_tag(schema, "type", WireRecord<V>::tag);
  set_description(schema, WireRecord<V>::description);
  return schema;
}

}  // namespace

Result<WireGenerator> WireType<WireGenerator>::read(Value& node) {
  Result<std::size_t> tag = 0;
  if (node.is_object()) {
    const auto it = node.find("type");
    if (it == node.end()) return std::unexpected(json::missing_field("type"));
    tag = read_tag(*it);
    if (tag) node.erase(it);
  } else if (node.is_array()) {
    if (node.empty()) return std::unexpected(json::missing_field("type"));
    tag = read_tag(node[0]);
    if (tag) node.erase(0);
  } else {
    return std::unexpected(invalid_type(node, "internally tagged enum WireGenerator"));
  }
  if (!tag) return std::unexpected(std::move(tag).error());
  switch (*tag) {
    case 0: return read_variant<WireGenerator::Text>(node);
    case 1: return read_variant<WireGenerator::Solid>(node);
    default: return read_variant<WireGenerator::Shape>(node);
  }
}

Schema WireType<WireGenerator>::schema() {
  Schema schema = Schema::object(
      {{"oneOf", Schema::array({variant_schema<WireGenerator::Text>(), variant_schema<WireGenerator::Solid>(),
                                variant_schema<WireGenerator::Shape>()})}});
  set_description(schema, description);
  return schema;
}

}  // namespace morvane::ai::wire
