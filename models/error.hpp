#pragma once
// ModelError: the one error type of the project model. Every model operation
// that can fail returns it; its display text is the only form in which it is
// shown. An operation that fails leaves what it was asked to change as it was.
//
//   return std::unexpected(ModelError::UnknownClip{id});

#include <cstdint>
#include <string>
#include <variant>

#include "core/error_variant.hpp"
#include "models/ids.hpp"
#include "models/schema.hpp"
#include "models/time.hpp"

namespace morvane::models {

struct ModelErrorCases {
  struct UnsupportedSchema { ProjectSchema found; ProjectSchema expected; };
  struct InvalidProjectFile { std::string message; };
  struct UnknownTrack { TrackId id; };
  struct UnknownMedia { MediaId id; };
  struct UnknownClip { ClipId id; };
  struct DuplicateClipId { ClipId id; };
  struct UnknownMarker { MarkerId id; };
  struct ClipOverlap { TrackId track; };
  struct TrackKindMismatch { TrackId track; TrackKind kind; };
  struct MediaInUse { MediaId id; };
  struct SourceOutOfBounds {};
  struct InvalidTimeRange {};
  struct InvalidTransform { std::string message; };
  struct InvalidParameter { std::string message; };
  struct RateMismatch { Rational expected; Rational got; };
  struct TimeOverflow {};
  struct SlotMediaMismatch { ClipId slot; SlotMedia accepts; MediaKind supplied; };
  struct SlotTooShort { ClipId slot; };
  struct SlotRetimed { ClipId slot; };
  struct PickCountMismatch { std::uint64_t picks; std::uint64_t slots; };

  using Variant = std::variant<UnsupportedSchema, InvalidProjectFile, UnknownTrack, UnknownMedia, UnknownClip,
                               DuplicateClipId, UnknownMarker, ClipOverlap, TrackKindMismatch, MediaInUse,
                               SourceOutOfBounds, InvalidTimeRange, InvalidTransform, InvalidParameter,
                               RateMismatch, TimeOverflow, SlotMediaMismatch, SlotTooShort, SlotRetimed,
                               PickCountMismatch>;
};

class ModelError : public ErrorVariant<ModelError, ModelErrorCases> {
 public:
  using ErrorVariant::ErrorVariant;

  // A failed time computation reaches model callers with the same texts.
  ModelError(const TimeError& e);  // NOLINT

  // "invalid parameter: <text>"
  static ModelError invalid_parameter(std::string text) { return InvalidParameter{std::move(text)}; }
  // A counter that can mint no more ids (only after a file held the largest id).
  static ModelError ids_exhausted(std::string_view kind);

  std::string message() const;
};

template <class T>
using ModelResult = std::expected<T, ModelError>;

}  // namespace morvane::models
