// The reading rules every record of a project or template file shares: array
// forms with their defaults and length errors, enum variant names, the value
// conversions of the member walk, and the untagged parameter and header forms.

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "models/canvas.hpp"
#include "models/clip.hpp"
#include "models/media.hpp"
#include "models/project.hpp"
#include "models/template.hpp"
#include "models/text_style.hpp"
#include "models/track.hpp"
#include "models/transition.hpp"
#include "tests/models/json_support.hpp"

namespace morvane::models {
namespace {

using testing::error_text;
using testing::parse_json;

struct Case {
  std::function<std::string(const json::Value&)> read;  // "<ok>" or the error
  const char* input;
  const char* expected;
  const char* why;
};

template <class F>
std::function<std::string(const json::Value&)> reads(F read) {
  return [read](const json::Value& v) {
    auto r = read(v);
    return r ? std::string("<ok>") : std::string(r.error().message());
  };
}

void run(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->why);
    EXPECT_EQ(c->read(parse_json(c->input)), c->expected) << c->input;
  }
}

template <std::size_t N>
void run(const Case (&cases)[N]) {
  run(cases, cases + N);
}

TEST(ArrayForms, LengthsDefaultsAndSurplus) {
  const Case cases[] = {
      {reads(Clip::from_json), "[]", "invalid length 0, expected struct Clip with 31 elements", "empty clip"},
      {reads(Clip::from_json), R"([1, {"Generated": "Effect"}])",
       "invalid length 2, expected struct Clip with 31 elements", "two elements"},
      {reads(Track::from_json), R"([1, "Video", "v", true, false])",
       "invalid length 9, expected struct Track with 11 elements", "first missing required position, not length"},
      {reads(Track::from_json), R"([1, "Video", "v", true, false, false, false, false, false, []])", "<ok>",
       "ten elements: no transitions"},
      {reads(MediaSource::from_json), R"([1, "a.mp4", 2, 2, [24, 1], [0, [24, 1]]])",
       "invalid length 6, expected struct MediaSource with 8 elements", "has_audio is required"},
      {reads(MediaSource::from_json), R"([1, "a.mp4", 2, 2, [24, 1], [0, [24, 1]], true])", "<ok>", "is_image"},
      {reads(MediaSource::from_json), R"([1, 5, 2, 2, [24, 1], [0, [24, 1]], true])",
       "invalid type: integer `5`, expected path string", "path"},
      {reads(Rational::from_json), "[30, 1, 0]", "invalid length 3, expected fewer elements in array", "surplus"},
      {reads(Rational::from_json), "[30]", "invalid length 1, expected struct Rational with 2 elements", "short"},
      {reads(Rational::from_json), R"(["x", 1, 0])", "invalid type: string \"x\", expected i32",
       "a bad element is reported ahead of the surplus"},
      {reads(Filter::from_json), R"(["warm"])", "<ok>", "intensity defaults"},
      {reads(ColorAdjustments::from_json), "[]", "<ok>", "no required position"},
      {reads(TextStyle::from_json), "[]", "<ok>", "every default"},
      {reads(TextStroke::from_json), R"([[0, 0, 0, 255]])", "invalid length 1, expected struct TextStroke with 2 elements",
       "all required"},
      {reads(TextStroke::from_json), R"([[0, 0, 0], 1])", "invalid length 3, expected an array of length 4",
       "short colour"},
      {reads(TextStroke::from_json), R"([[0, 0, 0, 0, 0], 1])", "invalid length 5, expected fewer elements in array",
       "long colour"},
      {reads(TextStroke::from_json), R"([[256, 0, 0, 0], 1])", "invalid value: integer `256`, expected u8", "byte"},
      {reads(TextStroke::from_json), R"([[0, 0, 0, 0], "2"])", "invalid type: string \"2\", expected f32",
       "digits are not a number"},
      {reads(Transition::from_json), R"([1, 2, "fade", "24"])", "invalid type: string \"24\", expected i64",
       "duration"},
      {reads(ProjectSchema::record_from_json), R"([2, "morvane.template"])", "<ok>", "extensions default"},
      {reads(Template::from_json), "[2, 1, {}, {}]", "invalid type: integer `2`, expected struct ProjectSchema",
       "a template's schema is a record only"},
      {reads(Marker::from_json), R"([1, [0, [24, 1]], "m"])", "invalid length 3, expected struct Marker with 4 elements",
       "marker"},
      {reads(EffectInstance::from_json), R"(["blur", [], 3])", "invalid length 3, expected fewer elements in array",
       "a reader finishing on `next` checks the surplus too"},
      {reads(CanvasSettings::from_json), R"(["16:9"])", "<ok>", "background defaults"},
      {reads(ProjectMetadata::from_json), R"(["d", null])", "<ok>", "author null"},
  };
  run(cases);
}

TEST(ArrayForms, ClipDefaultsAndNulls) {
  auto clip = testing::read_json(R"([7, {"Generated": "Effect"}, [[0, [24, 1]], [24, [24, 1]]]])", Clip::from_json);
  ASSERT_TRUE(clip) << error_text(clip);
  Clip expected = Clip::make(ClipId{7}, ClipSource::Generated{Generator{Generator::Effect{}}},
                             TimeRange{RationalTime{0, {24, 1}}, RationalTime{24, {24, 1}}});
  EXPECT_EQ(*clip, expected);

  std::string prefix = R"([7, {"Generated": "Effect"}, [[0, [24, 1]], [24, [24, 1]]], false, null, [], [1, 1], false)";
  auto at = [&](const std::string& tail) { return prefix + tail; };
  const std::string defaults_8_to_13 = ", 1, true, 1, 0, 0, false";
  EXPECT_EQ(error_text(testing::read_json(at(", null]"), Clip::from_json)),
            "data did not match any variant of untagged enum Param");
  EXPECT_EQ(error_text(testing::read_json(at(defaults_8_to_13 + ", null]"), Clip::from_json)),
            "invalid type: null, expected struct CropRect");
  const std::string to_18 = defaults_8_to_13 + R"(, [0, 0, 1, 1], false, false, [], [])";
  EXPECT_TRUE(testing::read_json(at(to_18 + ", null]"), Clip::from_json)) << "null mask is no mask";
  EXPECT_EQ(error_text(testing::read_json(at(to_18 + ", null, null, null, null, null, null]"), Clip::from_json)),
            "invalid type: null, expected struct ColorAdjustments");
}

TEST(ArrayForms, IdCountersAreRaisedAsIdsAreRead) {
  const std::uint64_t base = std::max(clip_id_counter.peek(), track_id_counter.peek()) + 1000;
  const json::Value timeline = parse_json(fmt::format(
      R"({{"frame_rate": [24, 1], "tracks": [], "order": [], "clip_index": [[{}, {}]]}})", base + 5, base + 3));
  ASSERT_TRUE(Timeline::from_json(timeline));
  EXPECT_GE(clip_id_counter.peek(), base + 6);
  EXPECT_GE(track_id_counter.peek(), base + 4);

  // The ids of a transition are raised even when a later element fails.
  const json::Value bad = parse_json(fmt::format(R"([{}, {}, "fade", "x"])", base + 10, base + 20));
  EXPECT_EQ(error_text(Transition::from_json(bad)), "invalid type: string \"x\", expected i64");
  EXPECT_GE(clip_id_counter.peek(), base + 21);

  EXPECT_EQ(error_text(Timeline::from_json(parse_json(
                R"({"frame_rate": [24, 1], "tracks": [], "order": [], "clip_index": [[1, 2, 3]]})"))),
            "invalid length 3, expected fewer elements in array");
  EXPECT_EQ(error_text(Timeline::from_json(parse_json(
                R"({"frame_rate": [24, 1], "tracks": [], "order": [], "clip_index": [{"1": 2}]})"))),
            "invalid type: map, expected a tuple of size 2");
}

TEST(VariantNames, ShapesAndErrors) {
  const Case cases[] = {
      {reads(stabilize_level_from_json), R"("smooth")", "<ok>", "bare name"},
      {reads(stabilize_level_from_json), R"({"smooth": null})", "<ok>", "single key with null"},
      {reads(stabilize_level_from_json), R"({"smooth": 0})", "invalid type: integer `0`, expected unit",
       "unit payload"},
      {reads(stabilize_level_from_json), R"("Smooth")",
       "unknown variant `Smooth`, expected one of `recommended`, `smooth`, `max_smooth`", "case matters"},
      {reads(stabilize_level_from_json), R"({})", "invalid value: map, expected map with a single key", "empty map"},
      {reads(canvas_aspect_from_json), "1.7777", "invalid type: floating point `1.7777`, expected string or map",
       "number"},
      {reads(ClipSource::from_json), R"({"Media": {}, "Generated": "Effect"})",
       "invalid value: map, expected map with a single key", "two members"},
      {reads(ClipSource::from_json), R"("Media")", "invalid type: unit variant, expected struct variant",
       "struct variant as a string"},
      {reads(ClipSource::from_json), R"("Generated")", "invalid type: unit variant, expected newtype variant",
       "newtype variant as a string"},
      {reads(ClipSource::from_json), R"("Clip")", "unknown variant `Clip`, expected `Media` or `Generated`",
       "two names"},
      {reads(ClipSource::from_json), R"({"Media": [1, [[0, [24, 1]], [1, [24, 1]]]]})",
       "invalid type: sequence, expected struct variant", "struct payload must be an object"},
      {reads(Shape::from_json), R"({"Polygon": [6]})", "invalid type: sequence, expected struct variant", "polygon"},
      {reads(Shape::from_json), R"({"Path": [[], true]})", "<ok>", "newtype payload in array form"},
      {reads(Generator::from_json), R"("Sticker")", "<ok>", "bare sticker"},
      {reads(Generator::from_json), R"({"Effect": null, "Filter": null})",
       "invalid length 2, expected fewer elements in map", "two members"},
      {reads(Generator::from_json), R"({"Filter": 1})", "invalid type: integer `1`, expected unit", "unit payload"},
      {reads(Generator::from_json), R"({"Lottie": "a.json"})",
       "invalid type: string \"a.json\", expected struct variant Tagged::Lottie", "payload"},
      {reads(Generator::from_json), "null",
       "invalid type: null, expected a Generator variant (bare string or single-key map)", "null"},
      {reads(template_category_from_json), R"("other")", "<ok>", "last category"},
      {reads(track_kind_from_json), R"("video")",
       "unknown variant `video`, expected one of `Video`, `Audio`, `Text`, `Sticker`, `Effect`, `Filter`, "
       "`Adjustment`",
       "track kinds are capitalised"},
  };
  run(cases);
}

TEST(MemberWalk, ValueConversions) {
  const Case cases[] = {
      {reads(Clip::from_json), R"({"id": 1, "content": {"Generated": "Effect"}, "timeline": [[0, [24, 1]], [1, [24, 1]]],
          "effects": {}})",
       "invalid type: map, expected a sequence", "list given as a map"},
      {reads(Clip::from_json), R"({"id": 1, "content": {"Generated": "Effect"}, "timeline": [[0, [24, 1]], [1, [24, 1]]],
          "beats": null})",
       "invalid type: null, expected a sequence", "list given as null"},
      {reads(Clip::from_json), R"({"id": 1, "content": {"Generated": "Effect"}, "timeline": [[0, [24, 1]], [1, [24, 1]]],
          "effects": [], "unknown": {"anything": [1]}})",
       "<ok>", "unknown members are skipped"},
      {reads(EffectInstance::from_json), R"({"effect_id": "blur", "params": [{"radius": 1}]})",
       "invalid type: map, expected a tuple of size 2", "pair as an object"},
      {reads(TextStyle::from_json), R"({"effect_preset": 5})", "invalid type: integer `5`, expected a string",
       "optional string"},
      {reads(TextStyle::from_json), R"({"effect_preset": null})", "<ok>", "optional string null"},
      {reads(TextStyle::from_json), R"({"fill": {"r": 1}})", "invalid type: map, expected an array of length 4",
       "colour as an object"},
      {reads(TextStyle::from_json), R"({"size": "big", "fill": {"r": 1}})",
       "invalid type: map, expected an array of length 4", "the bad member with the smallest key decides"},
  };
  run(cases);
}

TEST(MemberWalk, BadMembersAreJudgedInKeyOrder) {
  // Field order and key order differ in each case; the member whose key sorts
  // first decides, and a missing field only counts when no member is bad.
  const Case cases[] = {
      {reads(Rational::from_json), R"({"num": "x", "den": "y"})", "invalid type: string \"y\", expected i32",
       "den sorts before num"},
      {reads(Rational::from_json), R"({"den": "y"})", "invalid type: string \"y\", expected i32",
       "a bad member beats a missing field that comes first in field order"},
      {reads(Rational::from_json), R"({"den": 1})", "missing field `num`", "only a missing field"},
      {reads(TimeRange::from_json), R"({"start": 1, "duration": 2})",
       "invalid type: integer `2`, expected struct RationalTime", "duration sorts before start"},
      {reads(Clip::from_json), R"({"id": "one", "content": {"Generated": "Effect"}, "timeline": 5, "fade_in": "x"})",
       "invalid type: string \"x\", expected i64", "fade_in sorts before id and timeline"},
      {reads(Clip::from_json), R"({"content": {"Generated": "Effect"}, "volume": "loud"})",
       "data did not match any variant of untagged enum Param", "a bad member of a record with missing fields"},
      {reads(EffectInstance::from_json), R"({"effect_id": 5, "params": 5})",
       "invalid type: integer `5`, expected a string", "a member read by hand takes its turn too"},
      {reads(EffectInstance::from_json), R"({"params": 5})", "invalid type: integer `5`, expected a sequence",
       "a member read by hand beats a missing field"},
      {reads(Project::from_json), R"({"schema": 7.5, "id": "x", "name": "p"})",
       "invalid type: string \"x\", expected u64", "id sorts before schema"},
  };
  run(cases);
}

TEST(UntaggedForms, ParametersKeyframesEasingsAndHeaders) {
  const char* param = "data did not match any variant of untagged enum Param";
  const char* repr = "data did not match any variant of untagged enum Repr";
  const Case cases[] = {
      {reads(Param<float>::from_json), "0.5", "<ok>", "bare float"},
      {reads(Param<float>::from_json), "1", "<ok>", "integer"},
      {reads(Param<float>::from_json), "true", param, "boolean"},
      {reads(Param<float>::from_json), R"("0.5")", param, "string"},
      {reads(Param<float>::from_json), "null", param, "null"},
      {reads(Param<Vec2>::from_json), "[100, 200]", "<ok>", "pair"},
      {reads(Param<Vec2>::from_json), "[100]", param, "short pair"},
      {reads(Param<Vec2>::from_json), "[100, 200, 300]", param, "long pair"},
      {reads(Param<Rgba>::from_json), "[255, 0, 0, 255]", "<ok>", "colour"},
      {reads(Param<Rgba>::from_json), "[255.0, 0, 0, 255]", param, "float channel"},
      {reads(Param<Rgba>::from_json), "[256, 0, 0, 255]", param, "channel too large"},
      {reads(Param<float>::from_json), R"({"kf": [{"t": 0, "v": 1.0}, {"t": 48, "v": 0.0, "e": "ease_out"}]})", "<ok>",
       "object keyframes"},
      {reads(Param<float>::from_json), R"({"kf": [[0, 1.0], [48, 0.0, "ease_in"]]})", "<ok>", "array keyframes"},
      {reads(Param<float>::from_json), R"({"kf": [], "other": 1})", "<ok>", "empty keyframe list"},
      {reads(Param<float>::from_json), R"({"value": 1})", param, "no kf"},
      {reads(Param<float>::from_json), R"({"kf": [{"t": 1.5, "v": 1}]})", param, "fractional tick"},
      {reads(Param<float>::from_json), R"({"kf": [{"t": 0}]})", param, "missing v"},
      {reads(Param<float>::from_json), R"({"kf": [{"t": 0, "v": 1, "e": null}]})", param, "null easing"},
      {reads(Param<float>::from_json), R"({"kf": [{"t": 0, "v": 1, "e": {"ease_in": null}}]})", "<ok>", "unit map"},
      {reads(Param<float>::from_json), R"({"kf": [{"t": 0, "v": 1, "e": {"bezier": {"points": [0.25, 0.1, 0.25, 1]}}}]})",
       "<ok>", "bezier object"},
      {reads(Param<float>::from_json), R"({"kf": [{"t": 0, "v": 1, "e": {"bezier": [[0.25, 0.1, 0.25, 1]]}}]})",
       "<ok>", "bezier array"},
      {reads(Param<float>::from_json), R"({"kf": [{"t": 0, "v": 1, "e": "bezier"}]})", param, "bare bezier"},
      {reads(ProjectSchema::from_json), "2", "<ok>", "legacy number"},
      {reads(ProjectSchema::from_json), R"({"version": 2, "kind": "morvane.project"})", "<ok>", "record"},
      {reads(ProjectSchema::from_json), R"([2, "morvane.project"])", "<ok>", "array"},
      {reads(ProjectSchema::from_json), R"("2")", repr, "string"},
      {reads(ProjectSchema::from_json), "2.0", repr, "float"},
      {reads(ProjectSchema::from_json), "-1", repr, "negative"},
      {reads(ProjectSchema::from_json), "4294967296", repr, "beyond 32 bits"},
      {reads(ProjectSchema::from_json), R"({"kind": "morvane.project"})", repr, "no version"},
  };
  run(cases);

  auto both = testing::read_json(R"({"kf": [[0, 1.0], [48, 0.0, "ease_in"]]})", Param<float>::from_json);
  ASSERT_TRUE(both);
  EXPECT_EQ(*both, Param<float>::keyframed({{0, 1.0f, Easing::linear()}, {48, 0.0f, Easing::ease_in()}}));
}

}  // namespace
}  // namespace morvane::models
