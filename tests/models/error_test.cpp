#include <gtest/gtest.h>

#include "core/error.hpp"
#include "models/error.hpp"

namespace morvane::models {
namespace {

TEST(ModelError, DisplayTexts) {
  ProjectSchema v3 = ProjectSchema::current();
  v3.version = 3;
  struct Case {
    ModelError error;
    const char* text;
  };
  const Case cases[] = {
      {ModelError::UnsupportedSchema{v3, ProjectSchema::current()},
       "unsupported project schema (found ProjectSchema { version: 3, kind: \"morvane.project\", extensions: [] }, "
       "expected ProjectSchema { version: 2, kind: \"morvane.project\", extensions: [] })"},
      {ModelError::InvalidProjectFile{"missing schema"}, "invalid project file: missing schema"},
      {ModelError::UnknownTrack{TrackId{3}}, "unknown track: TrackId#3"},
      {ModelError::UnknownMedia{MediaId{9}}, "unknown media: MediaId#9"},
      {ModelError::UnknownClip{ClipId{7}}, "unknown clip: ClipId#7"},
      {ModelError::DuplicateClipId{ClipId{7}}, "clip id ClipId#7 already exists on the timeline"},
      {ModelError::UnknownMarker{MarkerId{12}}, "unknown marker: MarkerId#12"},
      {ModelError::ClipOverlap{TrackId{2}}, "clip overlaps an existing clip on TrackId#2"},
      {ModelError::TrackKindMismatch{TrackId{4}, TrackKind::Audio}, "track TrackId#4 (Audio) cannot hold this clip"},
      {ModelError::MediaInUse{MediaId{1}}, "media MediaId#1 is still referenced by one or more clips"},
      {ModelError::SourceOutOfBounds{}, "source range is outside the media bounds"},
      {ModelError::InvalidTimeRange{}, "invalid time range (negative or zero duration where positive required)"},
      {ModelError::InvalidTransform{"scale must be positive"}, "invalid transform: scale must be positive"},
      {ModelError::invalid_parameter("volume out of range"), "invalid parameter: volume out of range"},
      {ModelError::RateMismatch{{25, 1}, {30, 1}},
       "rate mismatch: expected Rational { num: 25, den: 1 }, got Rational { num: 30, den: 1 }"},
      {ModelError::TimeOverflow{}, "time arithmetic overflow"},
      {ModelError::SlotMediaMismatch{ClipId{12}, SlotMedia::VideoOnly, MediaKind::Audio},
       "template slot ClipId#12 accepts VideoOnly but Audio media was supplied"},
      {ModelError::SlotTooShort{ClipId{5}}, "media supplied for template slot ClipId#5 cannot cover its locked duration"},
      {ModelError::SlotRetimed{ClipId{5}},
       "template slot ClipId#5 is speed-ramped or reversed; filling it is not supported"},
      {ModelError::PickCountMismatch{5, 3}, "5 picks supplied for a template with 3 fill slots"},
      {ModelError::ids_exhausted("clip"), "invalid parameter: no new clip can be made: every id has been used"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.error.message(), c.text);
    EXPECT_EQ(fmt::format("{}", c.error), c.text);
  }
  // Every variant is in the table, in declaration order.
  for (std::size_t i = 0; i < std::variant_size_v<ModelError::Variant>; ++i) EXPECT_EQ(cases[i].error.index(), i);
}

TEST(ModelError, FromTimeError) {
  const ModelError mismatch = TimeError::rate_mismatch({25, 1}, {30, 1});
  ASSERT_TRUE(mismatch.is<ModelError::RateMismatch>());
  EXPECT_EQ(mismatch.get_if<ModelError::RateMismatch>()->expected, (Rational{25, 1}));
  EXPECT_EQ(mismatch.get_if<ModelError::RateMismatch>()->got, (Rational{30, 1}));
  EXPECT_EQ(mismatch.message(), TimeError::rate_mismatch({25, 1}, {30, 1}).message());

  const ModelError overflow = TimeError::overflow();
  EXPECT_TRUE(overflow.is<ModelError::TimeOverflow>());
  EXPECT_EQ(overflow.message(), "time arithmetic overflow");
}

// A model operation passes time failures on with MORVANE_TRY.
ModelResult<RationalTime> end_of(const TimeRange& range) { return MORVANE_TRY(range.end()); }

TEST(ModelError, TimeFailuresPropagateThroughTry) {
  auto r = end_of({{9223372036854775807, {30, 1}}, {1, {30, 1}}});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is<ModelError::TimeOverflow>());
  EXPECT_EQ(end_of({{1, {30, 1}}, {2, {30, 1}}}).value(), (RationalTime{3, {30, 1}}));
}

}  // namespace
}  // namespace morvane::models
