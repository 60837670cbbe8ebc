#include "models/transition.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/error.hpp"
#include "models/debug_text.hpp"

namespace morvane::models {

Transition Transition::make(ClipId left, ClipId right, std::string transition_id, std::int64_t duration) {
  return Transition{left, right, std::move(transition_id), std::max<std::int64_t>(duration, 1)};
}

void Transition::write_json(json::Writer& w) const {
  w.begin_object();
  w.key("left");
  w.u64(left.value);
  w.key("right");
  w.u64(right.value);
  w.key("transition_id");
  w.string(transition_id);
  w.key("duration");
  w.i64(duration);
  w.end_object();
}

json::Result<Transition> Transition::from_json(const json::Value& node) {
  auto r = MORVANE_TRY(json::RecordReader::open(node, "Transition", 4));
  Transition out;
  out.left = ClipId{MORVANE_TRY(r.required("left", json::read_u64))};
  ClipId::observe(out.left);
  out.right = ClipId{MORVANE_TRY(r.required("right", json::read_u64))};
  ClipId::observe(out.right);
  out.transition_id = MORVANE_TRY(r.required("transition_id", json::read_string));
  out.duration = MORVANE_TRY(r.required("duration", json::read_i64));
  return out;
}

std::string Transition::debug_string() const {
  return fmt::format("Transition {{ left: {}, right: {}, transition_id: {}, duration: {} }}", left.debug_string(),
                     right.debug_string(), debug::str(transition_id), duration);
}

}  // namespace morvane::models
