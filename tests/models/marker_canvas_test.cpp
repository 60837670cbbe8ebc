#include <gtest/gtest.h>

#include "models/canvas.hpp"
#include "models/marker.hpp"
#include "tests/models/record_support.hpp"

namespace morvane::models {
namespace {

using testing::parse_json;
using testing::to_json_text;

TEST(CanvasSettingsJson, DefaultsAreLeftOut) {
  EXPECT_EQ(to_json_text(CanvasSettings{}), "{}");
  struct Case {
    const char* text;
    CanvasSettings want;
  };
  const Case cases[] = {
      {"{}", {}},
      {R"({"background":[0,0,0]})", {}},
      {R"({"aspect":"9:16"})", {CanvasAspect::Vertical9x16, {0, 0, 0}}},
      {R"(["21:9",[1,2,3]])", {CanvasAspect::Cinema21x9, {1, 2, 3}}},
      {R"({"aspect":{"1:1":null}})", {CanvasAspect::Square1x1, {0, 0, 0}}},
  };
  for (const Case& c : cases) {
    auto read = CanvasSettings::from_json(parse_json(c.text));
    ASSERT_TRUE(read) << c.text << ": " << read.error().message();
    EXPECT_EQ(*read, c.want) << c.text;
  }
  EXPECT_EQ(to_json_text(CanvasSettings{CanvasAspect::Vertical9x16, {0, 0, 0}}), "{\n  \"aspect\": \"9:16\"\n}");
}

TEST(CanvasSettingsJson, ReadErrors) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {R"({"aspect":"16x9"})",
       "unknown variant `16x9`, expected one of `auto`, `16:9`, `9:16`, `1:1`, `4:5`, `21:9`"},
      {R"({"background":[0,0,256]})", nullptr},
      {R"({"background":[0,0]})", nullptr},
      {R"("auto")", nullptr},
  };
  for (const Case& c : cases) {
    auto read = CanvasSettings::from_json(parse_json(c.text));
    ASSERT_FALSE(read) << c.text;
    if (c.error) {
      EXPECT_EQ(read.error().message(), c.error);
    }
  }
}

TEST(MarkerJson, ReadsWritesAndRaisesTheCounter) {
  auto read = Marker::from_json(parse_json(
      R"({"id":41,"tick":{"value":12,"rate":{"num":24,"den":1}},"name":"drop","color":"pink","extra":1})"));
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->id, MarkerId{41});
  EXPECT_EQ(read->tick, (RationalTime{12, {24, 1}}));
  EXPECT_EQ(read->color, MarkerColor::Pink);
  // Another test may have raised the counter to its end: look at it directly.
  EXPECT_GE(marker_id_counter.peek(), 42u);
  EXPECT_EQ(testing::round_trip(*read, Marker::from_json), *read);
}

TEST(MarkerJson, EveryKeyIsRequired) {
  auto no_color = Marker::from_json(parse_json(R"({"id":1,"tick":{"value":0,"rate":{"num":24,"den":1}},"name":""})"));
  ASSERT_FALSE(no_color);
  EXPECT_EQ(no_color.error().message(), "missing field `color`");
  auto bad_color = Marker::from_json(
      parse_json(R"({"id":1,"tick":{"value":0,"rate":{"num":24,"den":1}},"name":"","color":"Teal"})"));
  ASSERT_FALSE(bad_color);
  EXPECT_EQ(bad_color.error().message(),
            "unknown variant `Teal`, expected one of `teal`, `blue`, `purple`, `pink`, `red`, `orange`, `yellow`, "
            "`green`");
}

}  // namespace
}  // namespace morvane::models
