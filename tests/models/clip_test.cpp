#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include <fmt/format.h>

#include "models/clip.hpp"
#include "tests/models/json_support.hpp"
#include "tests/models/model_fixtures.hpp"
#include "tests/models/record_support.hpp"

namespace morvane::models {
namespace {

using testing::error_text;
using testing::media_clip;
using testing::parse_json;
using testing::to_json;

// The top-level keys of a written object, in the order written.
std::vector<std::string> keys_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while ((at = text.find("\n  \"", at)) != std::string::npos) {
    at += 4;
    out.push_back(text.substr(at, text.find('"', at) - at));
  }
  return out;
}

json::Value minimal_clip_json(std::uint64_t id = 1) {
  json::Value node = parse_json(to_json(media_clip(id, 0, 24)));
  json::Value out = json::Value::object();
  for (const char* key : {"id", "content", "timeline"}) out[key] = node[key];
  return out;
}

TEST(ClipJson, MinimalObjectTakesEveryDefault) {
  auto read = Clip::from_json(minimal_clip_json());
  ASSERT_TRUE(read) << error_text(read);
  const Clip defaults = Clip::make(read->id, read->content, read->timeline);
  EXPECT_EQ(*read, defaults);
  EXPECT_EQ(read->speed, (Rational{1, 1}));
  EXPECT_TRUE(read->preserve_pitch);
  EXPECT_EQ(read->crop, (CropRect{0, 0, 1, 1}));
  EXPECT_EQ(keys_of(to_json(*read)), (std::vector<std::string>{"id", "content", "timeline", "link", "transform"}));
  EXPECT_NE(to_json(*read).find("\"link\": null"), std::string::npos);
}

TEST(ClipJson, WhichKeysAreWritten) {
  struct Case {
    const char* why;
    void (*edit)(Clip&);
    const char* key;
    bool written;
  };
  const Case cases[] = {
      {"preserve_pitch false", [](Clip& c) { c.preserve_pitch = false; }, "preserve_pitch", true},
      {"speed 3/2", [](Clip& c) { c.speed = {3, 2}; }, "speed", true},
      {"speed 2/2", [](Clip& c) { c.speed = {2, 2}; }, "speed", false},
      {"whole-frame crop", [](Clip& c) { c.crop = {0, 0, 1, 1}; }, "crop", false},
      {"crop one edge in", [](Clip& c) { c.crop = {0, 0, 1, 0.999f}; }, "crop", true},
      {"keyframed volume of ones",
       [](Clip& c) { c.volume = Param<float>::keyframed({{0, 1.0f, {}}, {10, 1.0f, {}}}); }, "volume", true},
      {"constant volume 1", [](Clip& c) { c.volume = Param<float>::constant(1.0f); }, "volume", false},
      {"speed curve 2", [](Clip& c) { c.speed_curve = Param<float>::constant(2.0f); }, "speed_curve", true},
      {"one adjustment", [](Clip& c) { c.adjust.contrast = 0.5f; }, "adjust", true},
      {"negative-zero adjustment", [](Clip& c) { c.adjust.contrast = -0.0f; }, "adjust", false},
      {"fade in", [](Clip& c) { c.fade_in = 3; }, "fade_in", true},
      {"beats", [](Clip& c) { c.beats = {1, 2}; }, "beats", true},
      {"stabilize", [](Clip& c) { c.stabilize = StabilizeLevel::MaxSmooth; }, "stabilize", true},
      {"audio role", [](Clip& c) { c.audio_role = AudioRole::Voiceover; }, "audio_role", true},
      {"text editable", [](Clip& c) { c.text_editable = true; }, "text_editable", true},
  };
  for (const Case& c : cases) {
    Clip clip = media_clip(1, 0, 24);
    c.edit(clip);
    const std::string text = to_json(clip);
    EXPECT_EQ(text.find(fmt::format("\"{}\"", c.key)) != std::string::npos, c.written) << c.why;
    Clip back = testing::round_trip(clip, Clip::from_json);
    if (clip.speed.num == clip.speed.den) clip.speed = {1, 1};  // 2/2 is left out and reads as 1/1
    EXPECT_EQ(back, clip) << c.why;
  }
}

TEST(ClipJson, IdsRaiseTheirCounters) {
  json::Value node = minimal_clip_json(41);
  node["link"] = 7;
  auto read = Clip::from_json(node);
  ASSERT_TRUE(read) << error_text(read);
  EXPECT_EQ(read->link, 7u);
  EXPECT_GE(link_id_counter.peek(), 8u);
  EXPECT_GE(clip_id_counter.peek(), 42u);

  node["link"] = nullptr;
  EXPECT_EQ(Clip::from_json(node)->link, std::nullopt);

  IdCounter counter;
  counter.observe(std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(counter.peek(), std::numeric_limits<std::uint64_t>::max());
}

TEST(ClipJson, ReadErrorsAndSkippedKeys) {
  json::Value no_id_no_content = minimal_clip_json();
  no_id_no_content.erase("id");
  no_id_no_content.erase("content");
  EXPECT_EQ(error_text(Clip::from_json(no_id_no_content)), "missing field `id`");

  json::Value unknown = minimal_clip_json();
  unknown["Reversed"] = "not a bool";
  unknown["whatever"] = json::Value::array();
  auto skipped = Clip::from_json(unknown);
  ASSERT_TRUE(skipped) << error_text(skipped);
  EXPECT_FALSE(skipped->reversed);

  struct Case {
    const char* key;
    json::Value value;
    const char* error;
  };
  const Case cases[] = {
      {"stabilize", "Smooth", "unknown variant `Smooth`, expected one of `recommended`, `smooth`, `max_smooth`"},
      {"crop", parse_json(R"({"x":0,"y":0,"w":1})"), "missing field `h`"},
      {"reversed", nullptr, "invalid type: null, expected a boolean"},
      {"fade_in", 1.5, "invalid type: floating point `1.5`, expected i64"},
      {"replaceable", parse_json(R"({"accepts":"any"})"), "missing field `order`"},
  };
  for (const Case& c : cases) {
    json::Value node = minimal_clip_json();
    node[c.key] = c.value;
    EXPECT_EQ(error_text(Clip::from_json(node)), c.error) << c.key;
  }

  json::Value smooth = minimal_clip_json();
  smooth["stabilize"] = parse_json(R"({"smooth":null})");
  EXPECT_EQ(Clip::from_json(smooth)->stabilize, StabilizeLevel::Smooth);
}

TEST(ClipJson, ArrayForm) {
  EXPECT_EQ(error_text(Clip::from_json(parse_json("[]"))), "invalid length 0, expected struct Clip with 31 elements");
  EXPECT_EQ(error_text(Clip::from_json(parse_json("7"))), "invalid type: integer `7`, expected struct Clip");
  const json::Value object = minimal_clip_json(5);
  json::Value seq = json::Value::array({object["id"], object["content"], object["timeline"]});
  auto read = Clip::from_json(seq);
  ASSERT_TRUE(read) << error_text(read);
  EXPECT_EQ(*read, *Clip::from_json(object));
  json::Value too_long = json::Value::array();
  for (int i = 0; i < 32; ++i) too_long.push_back(nullptr);
  EXPECT_FALSE(Clip::from_json(too_long));
}

TEST(ClipJson, LongBeatListsReadCompletely) {
  json::Value node = minimal_clip_json();
  json::Value beats = json::Value::array();
  for (int i = 0; i < 200000; ++i) beats.push_back(i);
  node["beats"] = std::move(beats);
  auto read = Clip::from_json(node);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->beats.size(), 200000u);
  EXPECT_EQ(read->beats.back(), 199999);
}

TEST(ReplaceableJson, Defaults) {
  auto only_order = Replaceable::from_json(parse_json(R"({"order":2})"));
  ASSERT_TRUE(only_order);
  EXPECT_EQ(*only_order, (Replaceable{2, SlotMedia::Any, std::nullopt}));
  EXPECT_EQ(to_json(*only_order), "{\n  \"order\": 2,\n  \"accepts\": \"any\"\n}");
  Replaceable labelled{1, SlotMedia::ImageOnly, "logo"};
  EXPECT_EQ(testing::round_trip(labelled, Replaceable::from_json), labelled);
}

TEST(CropRectValidate, ChecksInOrder) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    CropRect crop;
    const char* error;  // null: valid
  };
  const Case cases[] = {
      {{0, 0, 0.01f, 1}, nullptr},
      {{0, 0, 0.0099f, 1}, "invalid parameter: crop: kept region must be at least 0.01 per axis"},
      {{0.5f, 0, 0.5f, 1}, nullptr},
      {{0.6f, 0, 0.5f, 1}, "invalid parameter: crop: kept region must lie inside the frame"},
      {{-0.1f, 0, 0.5f, 1}, "invalid parameter: crop: kept region must lie inside the frame"},
      {{nan, 5, 0, 1}, "invalid parameter: crop: non-finite component"},
  };
  for (const Case& c : cases) {
    auto result = c.crop.validate();
    if (c.error == nullptr) {
      EXPECT_TRUE(result) << error_text(result);
    } else {
      EXPECT_EQ(error_text(result), c.error);
    }
  }
}

}  // namespace
}  // namespace morvane::models
