#include "ai/providers/responses_events.hpp"

#include <array>
#include <cmath>
#include <iterator>
#include <memory>

#include <fmt/format.h>

#include "core/json_position.hpp"

namespace morvane::ai {
namespace {

// A JSON value as received: object members in their order, repeats kept.
struct Held {
  struct Member;
  using Members = std::vector<Member>;
  std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, std::vector<Held>, Members> v;
};

struct Held::Member {
  std::string name;
  Held value;
};

using Members = Held::Members;
using Elements = std::vector<Held>;

// ---- reading the text ------------------------------------------------------------

class HeldBuilder {
 public:
  HeldBuilder(std::string_view text, const std::size_t* consumed) : text_(text), consumed_(consumed) {}

  bool null() { return place(Held{nullptr}); }
  bool boolean(bool b) { return place(Held{b}); }
  bool number_integer(std::int64_t n) { return place(n == 0 ? Held{-0.0} : Held{n}); }
  bool number_unsigned(std::uint64_t n) { return place(Held{n}); }
  bool number_float(double d, const std::string&) {
    if (!std::isfinite(d)) return fail("number out of range");
    return place(Held{d});
  }
  bool string(std::string& s) { return place(Held{std::move(s)}); }
  bool binary(json::Value::binary_t&) { return fail("unexpected binary value"); }
  bool start_object(std::size_t) { return open(Held{Members{}}); }
  bool key(std::string& k) {
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Held{Elements{}}); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    return fail(json::parse_error_text(ex));
  }

  Held take() { return std::move(root_); }
  const std::optional<json::Error>& error() const { return error_; }

 private:
  bool fail(std::string_view what) {
    if (!error_) error_ = json::Error{fmt::format("{} at {}", what, json::text_position(text_, *consumed_))};
    return false;
  }
  Held* place_slot(Held&& h) {
    if (stack_.empty()) {
      root_ = std::move(h);
      return &root_;
    }
    Held& top = *stack_.back();
    if (auto* elements = std::get_if<Elements>(&top.v)) {
      elements->push_back(std::move(h));
      return &elements->back();
    }
    auto& members = std::get<Members>(top.v);
    members.push_back(Held::Member{std::move(pending_key_), std::move(h)});
    return &members.back().value;
  }
  bool place(Held&& h) {
    place_slot(std::move(h));
    return true;
  }
  bool open(Held&& container) {
    if (static_cast<int>(stack_.size()) >= json::max_depth) return fail("recursion limit exceeded");
    stack_.push_back(place_slot(std::move(container)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  std::string_view text_;
  const std::size_t* consumed_;
  Held root_;
  std::vector<Held*> stack_;
  std::string pending_key_;
  std::optional<json::Error> error_;
};

json::Result<Held> parse_held(std::string_view text) {
  std::size_t consumed = 0;
  HeldBuilder builder(text, &consumed);
  const char* base = text.data();
  const bool ok = json::Value::sax_parse(json::CountingIterator(base, base, &consumed),
                                         json::CountingIterator(base, base + text.size(), &consumed), &builder,
                                         json::Value::input_format_t::json, true, false);
  if (ok) return builder.take();
  if (builder.error()) return std::unexpected(*builder.error());
  return std::unexpected(json::Error{"invalid JSON"});
}

// ---- held values -------------------------------------------------------------------

json::Value content_to_json_value(const Held& held) {
  return std::visit(
      [](const auto& v) -> json::Value {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Elements>) {
          json::Value out = json::Value::array();
          for (const Held& e : v) out.push_back(content_to_json_value(e));
          return out;
        } else if constexpr (std::is_same_v<T, Members>) {
          // Objects hold one value per name: the later of two equal names wins.
          json::Value out = json::Value::object();
          for (const auto& m : v) out[m.name] = content_to_json_value(m.value);
          return out;
        } else if constexpr (std::is_same_v<T, double>) {
          return std::isfinite(v) ? json::Value(v) : json::Value(nullptr);
        } else {
          return json::Value(v);
        }
      },
      held.v);
}

std::string describe(const Held& held) {
  if (std::holds_alternative<Elements>(held.v)) return "sequence";
  if (std::holds_alternative<Members>(held.v)) return "map";
  return json::describe(content_to_json_value(held));
}

json::Error invalid_type(const Held& found, std::string_view expected) {
  return json::invalid_type_text(describe(found), expected);
}

json::Result<std::string> content_to_string(const Held& held) {
  if (const auto* s = std::get_if<std::string>(&held.v)) return *s;
  return std::unexpected(invalid_type(held, "a string"));
}

json::Result<std::uint64_t> content_as_u64(const Held& held) {
  if (const auto* u = std::get_if<std::uint64_t>(&held.v)) return *u;
  if (std::holds_alternative<std::int64_t>(held.v)) return std::unexpected(json::invalid_value_text(describe(held), "u64"));
  return std::unexpected(invalid_type(held, "u64"));
}


json::Result<std::vector<json::Value>> content_to_json_array(const Held& held) {
  const auto* elements = std::get_if<Elements>(&held.v);
  if (elements == nullptr) return std::unexpected(invalid_type(held, "a sequence"));
  std::vector<json::Value> out;
  out.reserve(elements->size());
  for (const Held& e : *elements) out.push_back(content_to_json_value(e));
  return out;
}

// ---- records -------------------------------------------------------------------------

// Moves a read value into its field.
template <class T, class U>
json::Result<void> store(json::Result<T> read, U& field) {
  if (!read) return std::unexpected(std::move(read).error());
  field = std::move(*read);
  return {};
}

// Reads the fields of a record from an object (by name, in received order,
// unknown names skipped, repeats refused) or from an array (by position).
// `read_field(i, held)` reads field i. Returns which fields were given.
template <std::size_t N, class ReadField>
json::Result<std::array<bool, N>> read_fields(const Held& held, const std::array<std::string_view, N>& names,
                                              std::string_view expecting, std::size_t required_count,
                                              ReadField&& read_field) {
  std::array<bool, N> given{};
  if (const auto* members = std::get_if<Members>(&held.v)) {
    for (const auto& member : *members) {
      for (std::size_t i = 0; i < N; ++i) {
        if (member.name != names[i]) continue;
        if (given[i]) return std::unexpected(json::duplicate_field(names[i]));
        if (auto read = read_field(i, member.value); !read) return std::unexpected(std::move(read).error());
        given[i] = true;
      }
    }
    for (std::size_t i = 0; i < required_count; ++i) {
      if (!given[i]) return std::unexpected(json::missing_field(names[i]));
    }
    return given;
  }
  if (const auto* elements = std::get_if<Elements>(&held.v)) {
    for (std::size_t i = 0; i < elements->size() && i < N; ++i) {
      if (auto read = read_field(i, (*elements)[i]); !read) return std::unexpected(std::move(read).error());
      given[i] = true;
    }
    if (elements->size() < required_count) {
      return std::unexpected(json::invalid_length(
          elements->size(), fmt::format("{} with {} element{}", expecting, required_count, required_count == 1 ? "" : "s")));
    }
    if (elements->size() > N) return std::unexpected(json::invalid_length(elements->size(), "fewer elements in array"));
    return given;
  }
  return std::unexpected(invalid_type(held, expecting));
}

template <class T, class F>
json::Result<std::optional<T>> read_nullable_record(const Held& held, F&& read) {
  if (std::holds_alternative<std::nullptr_t>(held.v)) return std::nullopt;
  auto value = read(held);
  if (!value) return std::unexpected(std::move(value).error());
  return std::optional<T>(std::move(*value));
}

json::Result<ResponseApiError> read_response_api_error(const Held& held) {
  ResponseApiError out;
  auto given = read_fields<1>(held, {"message"}, "struct ResponseApiError", 0, [&](std::size_t, const Held& v) {
    return store(content_to_string(v), out.message);
  });
  if (!given) return std::unexpected(std::move(given).error());
  return out;
}

json::Result<IncompleteDetails> read_incomplete_details(const Held& held) {
  IncompleteDetails out;
  auto given = read_fields<1>(held, {"reason"}, "struct IncompleteDetails", 0, [&](std::size_t, const Held& v) {
    return store(content_to_string(v), out.reason);
  });
  if (!given) return std::unexpected(std::move(given).error());
  return out;
}

json::Result<ResponseEnvelope> read_response_envelope(const Held& held) {
  ResponseEnvelope out;
  auto given = read_fields<3>(
      held, {"output", "error", "incomplete_details"}, "struct ResponseEnvelope", 0,
      [&](std::size_t i, const Held& v) -> json::Result<void> {
        if (i == 0) return store(content_to_json_array(v), out.output);
        if (i == 1) {
          return store(read_nullable_record<ResponseApiError>(v, read_response_api_error), out.error);
        }
        return store(read_nullable_record<IncompleteDetails>(v, read_incomplete_details), out.incomplete_details);
      });
  if (!given) return std::unexpected(std::move(given).error());
  return out;
}

constexpr std::array<std::string_view, 10> event_types = {
    "response.output_text.delta",       "response.reasoning_summary_text.delta",
    "response.output_item.added",       "response.function_call_arguments.delta",
    "response.function_call_arguments.done", "response.output_item.done",
    "response.completed",                "response.incomplete",
    "response.failed",                   "error"};

constexpr std::array<std::string_view, 11> variant_names = {
    "OutputTextDelta", "ReasoningSummaryTextDelta", "OutputItemAdded", "FunctionCallArgumentsDelta",
    "FunctionCallArgumentsDone", "OutputItemDone", "Completed", "Incomplete", "Failed", "Error", "Other"};

// The payload of one variant, from the members beside "type" (object form)
// or the elements after it (array form).
template <class Event>
json::Result<ResponsesEvent> read_text_payload(const Held& payload, std::string_view name, std::string_view expecting) {
  Event event{};
  auto given = read_fields<1>(payload, {name}, expecting, 1, [&](std::size_t, const Held& v) {
    if constexpr (requires { event.delta; }) {
      return store(content_to_string(v), event.delta);
    } else {
      return store(content_to_string(v), event.message);
    }
  });
  if (!given) return std::unexpected(std::move(given).error());
  return ResponsesEvent(std::move(event));
}

template <class Event>
json::Result<ResponsesEvent> read_indexed_payload(const Held& payload, std::string_view second,
                                                  std::string_view expecting) {
  Event event{};
  auto given = read_fields<2>(payload, {"output_index", second}, expecting, 2,
                              [&](std::size_t i, const Held& v) -> json::Result<void> {
                                if (i == 0) return store(content_as_u64(v), event.output_index);
                                if constexpr (requires { event.item; }) {
                                  event.item = content_to_json_value(v);
                                  return {};
                                } else if constexpr (requires { event.delta; }) {
                                  return store(content_to_string(v), event.delta);
                                } else {
                                  return store(content_to_string(v), event.arguments);
                                }
                              });
  if (!given) return std::unexpected(std::move(given).error());
  return ResponsesEvent(std::move(event));
}

template <class Event>
json::Result<ResponsesEvent> read_envelope_payload(const Held& payload, std::string_view expecting) {
  Event event{};
  auto given = read_fields<1>(payload, {"response"}, expecting, 1, [&](std::size_t, const Held& v) {
    return store(read_response_envelope(v), event.response);
  });
  if (!given) return std::unexpected(std::move(given).error());
  return ResponsesEvent(std::move(event));
}

json::Result<ResponsesEvent> read_payload(std::size_t tag, const Held& payload) {
  namespace ev = responses_event;
  const std::string expecting = fmt::format("struct variant ResponsesEvent::{}", variant_names[tag]);
  switch (tag) {
    case 0: return read_text_payload<ev::OutputTextDelta>(payload, "delta", expecting);
    case 1: return read_text_payload<ev::ReasoningSummaryTextDelta>(payload, "delta", expecting);
    case 2: return read_indexed_payload<ev::OutputItemAdded>(payload, "item", expecting);
    case 3: return read_indexed_payload<ev::FunctionCallArgumentsDelta>(payload, "delta", expecting);
    case 4: return read_indexed_payload<ev::FunctionCallArgumentsDone>(payload, "arguments", expecting);
    case 5: return read_indexed_payload<ev::OutputItemDone>(payload, "item", expecting);
    case 6: return read_envelope_payload<ev::Completed>(payload, expecting);
    case 7: return read_envelope_payload<ev::Incomplete>(payload, expecting);
    case 8: return read_envelope_payload<ev::Failed>(payload, expecting);
    case 9: return read_text_payload<ev::Error>(payload, "message", expecting);
    default: break;
  }
  // `Other` ignores its members; in the array form it is the type alone.
  if (const auto* elements = std::get_if<Elements>(&payload.v); elements != nullptr && !elements->empty()) {
    return std::unexpected(json::invalid_length(elements->size(), "fewer elements in array"));
  }
  return ResponsesEvent(ev::Other{});
}

json::Result<std::string> read_tag(const Held& tag) {
  if (const auto* s = std::get_if<std::string>(&tag.v)) return *s;
  return std::unexpected(invalid_type(tag, "variant identifier"));
}

json::Result<ResponsesEvent> read_responses_event(Held&& held) {
  if (auto* members = std::get_if<Members>(&held.v)) {
    std::optional<std::string> type;
    Held rest{Members{}};
    auto& rest_members = std::get<Members>(rest.v);
    for (auto& member : *members) {
      if (member.name != "type") {
        rest_members.push_back(std::move(member));
        continue;
      }
      if (type) return std::unexpected(json::duplicate_field("type"));
      auto tag = read_tag(member.value);
      if (!tag) return std::unexpected(std::move(tag).error());
      type = std::move(*tag);
    }
    if (!type) return std::unexpected(json::missing_field("type"));
    return read_payload(responses_event_tag(*type), rest);
  }
  if (auto* elements = std::get_if<Elements>(&held.v)) {
    if (elements->empty()) return std::unexpected(json::missing_field("type"));
    auto tag = read_tag(elements->front());
    if (!tag) return std::unexpected(std::move(tag).error());
    Held rest{Elements(std::make_move_iterator(elements->begin() + 1), std::make_move_iterator(elements->end()))};
    return read_payload(responses_event_tag(*tag), rest);
  }
  return std::unexpected(invalid_type(held, "internally tagged enum ResponsesEvent"));
}

}  // namespace

std::size_t responses_event_tag(std::string_view type) {
  for (std::size_t i = 0; i < event_types.size(); ++i) {
    if (event_types[i] == type) return i;
  }
  return event_types.size();
}

json::Result<ResponsesEvent> parse_responses_sse_event(std::string_view payload) {
  auto held = parse_held(payload);
  if (!held) return std::unexpected(std::move(held).error());
  return read_responses_event(std::move(*held));
}

}  // namespace morvane::ai
