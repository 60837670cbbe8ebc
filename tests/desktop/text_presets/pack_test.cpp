#include "desktop/text_presets/pack.hpp"

#include <string>

#include <gtest/gtest.h>

namespace morvane::desktop::text_presets {
namespace {

constexpr const char* minimal = R"({"id":"bold","name":"Bold","font_size":48,"fill":[255,255,255,255]})";

std::string pack_of(const std::string& preset) { return R"({"presets":[)" + preset + "]}"; }

TEST(TextPresetPack, ReadsEveryKeyAndDefaultsTheOptionalOnes) {
  const auto full = read_text_preset_catalog(pack_of(
      R"({"id":"neon","name":"Neon","category":"fun","font_family":"Inter","font_size":36.5,"fill":[1,2,3,4],)"
      R"("animation_in":"fade_in","animation_out":null,"animation_combo":"","sample_text":"Hi","extra":{"x":[1,[2]]}})"));
  ASSERT_TRUE(full.has_value()) << full.error();
  ASSERT_EQ(full->presets.size(), 1u);
  const TextPreset& p = full->presets[0];
  EXPECT_EQ(p.id, "neon");
  EXPECT_EQ(p.name, "Neon");
  EXPECT_EQ(p.category, "fun");
  EXPECT_EQ(p.font_family, "Inter");
  EXPECT_FLOAT_EQ(p.font_size, 36.5F);
  EXPECT_EQ(p.fill, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(p.animation_in, "fade_in");
  EXPECT_EQ(p.animation_out, std::nullopt);  // null counts as absent
  EXPECT_EQ(p.animation_combo, "");          // an empty string is present
  EXPECT_EQ(p.sample_text, "Hi");

  const auto bare = read_text_preset_catalog(pack_of(minimal) + " \n\t");
  ASSERT_TRUE(bare.has_value()) << bare.error();
  TextPreset expected;
  expected.id = "bold";
  expected.name = "Bold";
  expected.font_size = 48;
  expected.fill = {255, 255, 255, 255};
  EXPECT_EQ(bare->presets[0], expected);

  const auto array_form = read_text_preset_catalog(R"({"presets":[["a","A","","",12,[0,0,0,255]]]})");
  ASSERT_TRUE(array_form.has_value()) << array_form.error();
  EXPECT_EQ(array_form->presets[0].id, "a");
  EXPECT_FLOAT_EQ(array_form->presets[0].font_size, 12.0F);
}

TEST(TextPresetPack, AnyFaultFailsTheWholePackNamingTheKeyOrPosition) {
  struct Case {
    std::string text;
    const char* error_part;
    const char* why;
  };
  const Case cases[] = {
      {pack_of(minimal) + " trailing", "trailing characters", "text after the closing brace"},
      {pack_of(minimal) + "{}", "trailing characters", "a second document"},
      {pack_of(R"({"id":"a","name":"A","font_size":1,"fill":[1,2,3]})"), "invalid length 3", "a fill of three"},
      {pack_of(R"({"id":"a","name":"A","font_size":1,"fill":[1,2,3,4,5]})"), "trailing characters", "a fill of five"},
      {pack_of(R"({"id":"a","name":"A","font_size":1,"fill":[1,2,3,256]})"), "invalid value", "a byte past 255"},
      {pack_of(R"({"id":"a","id":"a","name":"A","font_size":1,"fill":[1,2,3,4]})"), "duplicate field `id`",
       "a key given twice, even with an equal value"},
      {pack_of(R"({"id":"a","font_size":1,"fill":[1,2,3,4]})"), "missing field `name`", "a required key missing"},
      {pack_of(R"({"id":"a","name":"A","fill":[1,2,3,4]})"), "missing field `font_size`", "no size"},
      {pack_of(R"({"id":7,"name":"A","font_size":1,"fill":[1,2,3,4]})"), "invalid type", "a number for a string"},
      {pack_of(R"({"id":"a","name":"A","font_size":"big","fill":[1,2,3,4]})"), "invalid type", "a string for a size"},
      {pack_of(R"({"id":"a","name":"A","font_size":1,"fill":[1,2,3,4],"animation_in":3})"), "invalid type",
       "an animation that is not text"},
      {R"({"presets":{}})", "invalid type", "presets not an array"},
      {R"({})", "missing field `presets`", "no presets"},
      {R"({"presets":[],"presets":[]})", "duplicate field `presets`", "presets twice"},
      {"", "EOF while parsing a value", "an empty file"},
      {R"({"presets":[)", "line 1", "cut short"},
  };
  for (const Case& c : cases) {
    const auto read = read_text_preset_catalog(c.text);
    ASSERT_FALSE(read.has_value()) << c.why;
    EXPECT_NE(read.error().find(c.error_part), std::string::npos) << c.why << ": " << read.error();
    EXPECT_NE(read.error().find(" at line "), std::string::npos) << c.why << ": " << read.error();
  }
}

}  // namespace
}  // namespace morvane::desktop::text_presets
