#pragma once
// Small builders for the clips used by the model tests.

#include <cstdint>
#include <string>

#include "models/clip.hpp"

namespace morvane::models::testing {

inline TimeRange range(std::int64_t start, std::int64_t duration, Rational rate = {24, 1}) {
  return TimeRange{RationalTime{start, rate}, RationalTime{duration, rate}};
}

// A media clip at [start, start + duration) showing source [0, duration).
inline Clip media_clip(std::uint64_t id, std::int64_t start, std::int64_t duration, Rational rate = {24, 1},
                       std::uint64_t media = 1) {
  return Clip::make(ClipId{id}, ClipSource::Media{MediaId{media}, range(0, duration, rate)},
                    range(start, duration, rate));
}

inline Clip text_clip(std::uint64_t id, std::int64_t start, std::int64_t duration, Rational rate = {24, 1}) {
  return Clip::make(ClipId{id}, ClipSource::Generated{Generator{Generator::Text{"hello", TextStyle{}}}},
                    range(start, duration, rate));
}


}  // namespace morvane::models::testing
