#include "models/generator.hpp"

#include <gtest/gtest.h>

#include "tests/models/json_support.hpp"

namespace morvane::models {
namespace {

using testing::error_text;
using testing::read_json;
using testing::to_json;

TEST(GeneratorJson, ReaderForms) {
  struct Case {
    const char* input;
    const char* expected_error;
    const char* why;
  };
  const char* unknown_text =
      "unknown variant `Text`, expected one of `Text`, `SolidColor`, `Shape`, `Sticker`, `Lottie`, `Effect`, "
      "`Filter`, `Adjustment`";
  const Case cases[] = {
      {R"("Sticker")", "<no error>", "bare Sticker has an empty asset"},
      {R"({"Sticker": {}})", "<no error>", "empty Sticker object"},
      {R"("Text")", unknown_text, "only data-less names and Sticker read as strings"},
      {R"({"Effect": null})", "<no error>", "unit variant with null"},
      {R"({"Effect": {}})", "invalid type: map, expected unit", "unit variant must hold null"},
      {R"({"Text": {"content": "a"}, "Zzz": 1})", "invalid length 2, expected fewer elements in map",
       "a generator object holds one key"},
      {R"({})", "invalid type: map, expected enum", "empty object"},
      {R"([1])", "invalid type: sequence, expected a Generator variant (bare string or single-key map)", "array"},
      {R"({"Text": ["a"]})", "invalid type: sequence, expected struct variant Tagged::Text", "records are objects"},
      {R"({"Text": {"content": "a", "style": null}})", "invalid type: null, expected struct TextStyle",
       "a present style must be a style"},
      {R"({"Lottie": {"path": "a.json", "width": 4294967296, "height": 1}})",
       "invalid value: integer `4294967296`, expected u32", "u32 sizes"},
      {R"({"Shape": {"shape": "Polygon"}})", "invalid type: unit variant, expected struct variant",
       "polygon needs its sides"},
      {R"({"Shape": {"shape": {"Star": [5]}}})", "invalid type: sequence, expected struct variant",
       "star data is an object"},
      {R"({"Shape": {"shape": {"Heart": 1}}})", "invalid type: integer `1`, expected unit", "unit shape"},
      {R"({"Shape": {"shape": {}}})", "invalid value: map, expected map with a single key", "shape object"},
      {R"({"Shape": {"shape": "Circle"}})",
       "unknown variant `Circle`, expected one of `Rectangle`, `Ellipse`, `Polygon`, `Star`, `Line`, `Arrow`, "
       "`Heart`, `Path`",
       "shape names"},
      {R"({"Shape": {"shape": {"Polygon": {"sides": 50}}, "width": -3}})", "<no error>", "limits are not read checks"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(read_json(c.input, Generator::from_json)), c.expected_error) << c.why;

  EXPECT_EQ(*read_json(R"("Sticker")", Generator::from_json), Generator(Generator::Sticker{}));
  EXPECT_EQ(to_json(Generator(Generator::Sticker{})), "{\n  \"Sticker\": {\n    \"asset\": \"\"\n  }\n}");
  EXPECT_EQ(to_json(Generator(Generator::Effect{})), "\"Effect\"");
}

TEST(GeneratorJson, ShapeDefaultsAndOmissions) {
  auto read = read_json(R"({"Shape": {"shape": "Rectangle", "stroke": null}})", Generator::from_json);
  ASSERT_TRUE(read);
  const auto& shape = *read->get_if<Generator::Shape>();
  EXPECT_EQ(shape.rgba, Param<Rgba>::constant({255, 255, 255, 255}));
  EXPECT_EQ(shape.width, Param<float>::constant(960));
  EXPECT_EQ(shape.height, Param<float>::constant(540));
  EXPECT_EQ(shape.corner_radius, Param<float>::constant(0));
  EXPECT_FALSE(shape.stroke);
  EXPECT_EQ(to_json(*read),
            "{\n  \"Shape\": {\n    \"shape\": \"Rectangle\",\n    \"rgba\": [\n      255,\n      255,\n      255,\n"
            "      255\n    ],\n    \"width\": 960.0,\n    \"height\": 540.0\n  }\n}");

  Generator::Shape negative_zero;
  negative_zero.corner_radius = Param<float>::constant(-0.0f);
  EXPECT_EQ(to_json(Generator(negative_zero)).find("corner_radius"), std::string::npos);
  Generator::Shape keyed_zero;
  keyed_zero.corner_radius = Param<float>::keyframed({{0, 0.0f, {}}});
  EXPECT_NE(to_json(Generator(keyed_zero)).find("corner_radius"), std::string::npos);

  auto star = read_json(R"({"Shape": {"shape": {"Star": {"points": 5}}}})", Generator::from_json);
  ASSERT_TRUE(star);
  EXPECT_NE(to_json(*star).find("\"inner_ratio\": 0.5"), std::string::npos);

  auto as_object = read_json(R"({"anchor": [0, 1], "handle_in": [2, 3], "handle_out": [4, 5]})",
                             ShapePathPoint::from_json);
  auto as_array = read_json("[[0, 1], [2, 3], [4, 5]]", ShapePathPoint::from_json);
  ASSERT_TRUE(as_object && as_array);
  EXPECT_EQ(*as_object, *as_array);
}

TEST(GeneratorShape, EvaluationFallsBackToTheMissingKeyValues) {
  Generator::Shape s;
  s.shape = Shape::Star{5, Param<float>::keyframed({})};
  s.rgba = Param<Rgba>::keyframed({});
  s.width = Param<float>::keyframed({{0, 100, {}}, {10, 200, {}}});
  s.height = Param<float>::keyframed({});
  s.stroke = ShapeStroke{Param<Rgba>::constant({1, 2, 3, 4}), Param<float>::keyframed({})};
  const auto v = s.evaluate_at(5.0);
  EXPECT_EQ(v, (Generator::Shape::Values{{255, 255, 255, 255}, 150, 540, 0, 0.5f, {1, 2, 3, 4}, 0}));
}

TEST(ClipSourceJson, MediaRaisesTheCounterAndFormsAreChecked) {
  auto media = read_json(
      R"({"Media": {"media": 41, "source": {"start": {"value": 0, "rate": {"num": 30, "den": 1}},
                                             "duration": {"value": 10, "rate": {"num": 30, "den": 1}}}}})",
      ClipSource::from_json);
  ASSERT_TRUE(media) << error_text(media);
  EXPECT_GE(media_id_counter.peek(), 42u);
  EXPECT_EQ(*read_json(to_json(*media), ClipSource::from_json), *media);

  EXPECT_EQ(error_text(read_json(R"("Media")", ClipSource::from_json)),
            "invalid type: unit variant, expected struct variant");
  EXPECT_EQ(error_text(read_json(R"({"Media": [41]})", ClipSource::from_json)),
            "invalid type: sequence, expected struct variant");
  EXPECT_EQ(error_text(read_json(R"({"Media": {}, "Generated": "Effect"})", ClipSource::from_json)),
            "invalid value: map, expected map with a single key");
  auto generated = read_json(R"({"Generated": "Filter"})", ClipSource::from_json);
  ASSERT_TRUE(generated);
  EXPECT_EQ(*generated, ClipSource(ClipSource::Generated{Generator::Filter{}}));
}

TEST(GeneratorTracks, WhichContentFitsWhichTrack) {
  const ClipSource media = ClipSource::Media{};
  auto gen = [](Generator g) { return ClipSource(ClipSource::Generated{std::move(g)}); };
  struct Case {
    ClipSource content;
    TrackKind kind;
    bool fits;
  };
  const Case cases[] = {
      {media, TrackKind::Video, true},
      {media, TrackKind::Audio, true},
      {media, TrackKind::Sticker, false},
      {gen(Generator::Text{}), TrackKind::Text, true},
      {gen(Generator::Text{}), TrackKind::Video, false},
      {gen(Generator::SolidColor{}), TrackKind::Sticker, true},
      {gen(Generator::Shape{}), TrackKind::Sticker, true},
      {gen(Generator::Lottie{}), TrackKind::Sticker, true},
      {gen(Generator::Sticker{}), TrackKind::Text, false},
      {gen(Generator::Effect{}), TrackKind::Effect, true},
      {gen(Generator::Effect{}), TrackKind::Filter, false},
      {gen(Generator::Filter{}), TrackKind::Filter, true},
      {gen(Generator::Adjustment{}), TrackKind::Adjustment, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Generator::fits_track_kind(c.content, c.kind), c.fits) << c.content.debug_string() << " on "
                                                                       << to_string(c.kind);
}

}  // namespace
}  // namespace morvane::models
