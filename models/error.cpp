#include "models/error.hpp"

#include <fmt/format.h>

#include "core/overloaded.hpp"

namespace morvane::models {

ModelError::ModelError(const TimeError& e)
    : ErrorVariant(e.kind == TimeError::Kind::Overflow ? Variant(TimeOverflow{})
                                                       : Variant(RateMismatch{e.expected, e.got})) {}

ModelError ModelError::ids_exhausted(std::string_view kind) {
  return InvalidParameter{fmt::format("no new {} can be made: every id has been used", kind)};
}

std::string ModelError::message() const {
  return std::visit(
      Overloaded{
          [](const UnsupportedSchema& e) {
            return fmt::format("unsupported project schema (found {}, expected {})", e.found.debug_string(),
                               e.expected.debug_string());
          },
          [](const InvalidProjectFile& e) { return fmt::format("invalid project file: {}", e.message); },
          [](const UnknownTrack& e) { return fmt::format("unknown track: {}", e.id); },
          [](const UnknownMedia& e) { return fmt::format("unknown media: {}", e.id); },
          [](const UnknownClip& e) { return fmt::format("unknown clip: {}", e.id); },
          [](const DuplicateClipId& e) { return fmt::format("clip id {} already exists on the timeline", e.id); },
          [](const UnknownMarker& e) { return fmt::format("unknown marker: {}", e.id); },
          [](const ClipOverlap& e) { return fmt::format("clip overlaps an existing clip on {}", e.track); },
          [](const TrackKindMismatch& e) {
            return fmt::format("track {} ({}) cannot hold this clip", e.track, to_string(e.kind));
          },
          [](const MediaInUse& e) {
            return fmt::format("media {} is still referenced by one or more clips", e.id);
          },
          [](const SourceOutOfBounds&) { return std::string("source range is outside the media bounds"); },
          [](const InvalidTimeRange&) {
            return std::string("invalid time range (negative or zero duration where positive required)");
          },
          [](const InvalidTransform& e) { return fmt::format("invalid transform: {}", e.message); },
          [](const InvalidParameter& e) { return fmt::format("invalid parameter: {}", e.message); },
          [](const RateMismatch& e) {
            return fmt::format("rate mismatch: expected {}, got {}", e.expected.debug_string(), e.got.debug_string());
          },
          [](const TimeOverflow&) { return std::string("time arithmetic overflow"); },
          [](const SlotMediaMismatch& e) {
            return fmt::format("template slot {} accepts {} but {} media was supplied", e.slot, to_string(e.accepts),
                               to_string(e.supplied));
          },
          [](const SlotTooShort& e) {
            return fmt::format("media supplied for template slot {} cannot cover its locked duration", e.slot);
          },
          [](const SlotRetimed& e) {
            return fmt::format("template slot {} is speed-ramped or reversed; filling it is not supported", e.slot);
          },
          [](const PickCountMismatch& e) {
            return fmt::format("{} picks supplied for a template with {} fill slots", e.picks, e.slots);
          },
      },
      variant());
}

}  // namespace morvane::models
