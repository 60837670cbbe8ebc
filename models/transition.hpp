#pragma once
// A transition blends the cut between two clips that touch on one lane. It
// lives in its track's list; the id names a row of the transition catalogue.
// Plain value.

#include <cstdint>
#include <string>

#include "core/json.hpp"
#include "models/ids.hpp"

namespace morvane::models {

struct Transition {
  ClipId left;                // the clip that ends at the cut
  ClipId right;               // the clip that starts at the cut
  std::string transition_id;  // transition catalogue id
  std::int64_t duration = 1;  // timeline ticks; at least 1 when made or edited

  friend bool operator==(const Transition&, const Transition&) = default;

  // A duration below 1 becomes 1.
  static Transition make(ClipId left, ClipId right, std::string transition_id, std::int64_t duration);

  void write_json(json::Writer& w) const;
  // All four keys required; the duration is taken as it stands. Reading the
  // clip ids raises the clip id counter past them.
  static json::Result<Transition> from_json(const json::Value& node);
  std::string debug_string() const;
};

}  // namespace morvane::models
