#include "desktop/wiring/library_rows.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "desktop/timeline/timeline_queries.hpp"
#include "tests/desktop/timeline/fixtures.hpp"

namespace morvane::desktop::library_rows {
namespace {

namespace fx = timeline::testing;

// The fields the adapters read of a text preset.
struct TestPreset {
  std::string id = "p1";
  std::string name = "Bold Title";
  std::string sample_text;
  std::string font_family = "Inter";
  float font_size = 72.0F;
  models::Rgba fill{10, 20, 30, 255};
  std::optional<std::string> animation_in;
  std::optional<std::string> animation_out;
  std::optional<std::string> animation_combo;
};

TEST(LibraryRows, TextPresetsBecomeTextContentAndRows) {
  TestPreset preset;
  const models::Generator generator = text_preset_generator(preset);
  const auto* text = generator.get_if<models::Generator::Text>();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->content, "Title") << "an empty sample text reads Title";
  EXPECT_EQ(text->style.font, "Inter");
  EXPECT_EQ(text->style.size, 72.0F);
  EXPECT_EQ(text->style.fill, (models::Rgba{10, 20, 30, 255}));
  EXPECT_FLOAT_EQ(text->style.line_spacing, 1.2F);
  EXPECT_TRUE(text->style.wrap);
  EXPECT_FALSE(text->style.stroke || text->style.shadow || text->style.background || text->style.effect_preset);
  EXPECT_EQ(text_preset_row(preset), (TextPresetRow{"p1", "Bold Title", "Bold Title", {10, 20, 30, 255}, false}));

  preset.sample_text = "Hello";
  preset.animation_out = "fade_out";
  EXPECT_EQ(text_preset_generator(preset).get_if<models::Generator::Text>()->content, "Hello");
  EXPECT_EQ(text_preset_row(preset).label, "Hello");
  EXPECT_TRUE(text_preset_row(preset).animated);

  EXPECT_FALSE(preset_animation_pair("in", preset.animation_in));
  EXPECT_EQ(preset_animation_pair("out", preset.animation_out), (std::pair<std::string, std::string>("out", "fade_out")));
  EXPECT_FALSE(preset_animation_pair("combo", std::string()));
}

cloud::StockItem stock(cloud::StockProvider provider, std::string id, std::optional<double> seconds,
                       std::uint32_t w = 0, std::uint32_t h = 0) {
  cloud::StockItem item;
  item.provider = provider;
  item.id = std::move(id);
  item.duration_seconds = seconds;
  item.width = w;
  item.height = h;
  item.thumbnail_url = "http://127.0.0.1/t/" + item.id;
  return item;
}

TEST(LibraryRows, StockRowsShowKeyAndLengthOrSize) {
  struct Case {
    cloud::StockItem item;
    std::string key;
    std::string meta;
  };
  const Case cases[] = {
      {stock(cloud::StockProvider::Pexels, "12345", 74.5), "pexels:12345", "1:15"},
      {stock(cloud::StockProvider::Pixabay, "AbC", 7.0), "pixabay:abc", "0:07"},
      {stock(cloud::StockProvider::Other, "x", 3700.0), "other:x", "61:40"},
      {stock(cloud::StockProvider::Pexels, "9", std::nullopt, 3840, 2160), "pexels:9", "3840\u00d72160"},
      {stock(cloud::StockProvider::Pexels, "9", std::nullopt, 3840, 0), "pexels:9", ""},
      {stock(cloud::StockProvider::Pexels, "9", std::numeric_limits<double>::quiet_NaN()), "pexels:9", "0:00"},
  };
  for (const Case& c : cases) {
    const StockRowTexts texts = stock_result_row(c.item);
    EXPECT_EQ(texts.key, c.key);
    EXPECT_EQ(texts.meta, c.meta) << c.key;
    EXPECT_EQ(texts.thumbnail_url, c.item.thumbnail_url);
  }
}

TEST(LibraryRows, MergesCarryImagesOnlyFromCarriedRows) {
  auto image = std::make_shared<const RgbaImage>(RgbaImage{1, 1, {1, 1, 1, 1}});
  std::vector<StockResultRow> current(3);
  current[0] = {image, "u", "pexels:1", "", "downloaded", 5, true};
  current[1] = {image, "u", "pexels:2", "", "downloading", 0, false};
  current[2] = {nullptr, "u", "pexels:1", "", "later duplicate", 0, true};
  const std::vector<cloud::StockItem> items{stock(cloud::StockProvider::Pexels, "1", 74.5),
                                            stock(cloud::StockProvider::Pexels, "2", 1.0),
                                            stock(cloud::StockProvider::Pexels, "3", 1.0)};
  const auto merged = merge_stock_rows(items, current);
  ASSERT_EQ(merged.size(), 3U);
  EXPECT_EQ(merged[0].thumbnail, image);
  EXPECT_EQ(merged[0].state, "downloaded");
  EXPECT_TRUE(merged[0].carried);
  EXPECT_EQ(merged[0].extra, 0);
  EXPECT_EQ(merged[0].meta, "1:15");
  EXPECT_EQ(merged[0].image_url, items[0].thumbnail_url);
  for (std::size_t i : {1U, 2U}) {
    EXPECT_FALSE(merged[i].thumbnail);
    EXPECT_EQ(merged[i].state, "");
    EXPECT_FALSE(merged[i].carried);
  }

  std::vector<TemplateCardRow> cards_now(1);
  cards_now[0].preview = image;
  cards_now[0].key = "tpl";
  cards_now[0].state = "installed";
  cards_now[0].carried = true;
  const std::vector<TemplateCardRecord> cards{{"tpl", {"a", "b", "c", "d"}, false},
                                              {"new", {"e", "f", "g", "h"}, true}};
  const auto rows = merge_template_rows(cards, cards_now);
  EXPECT_EQ(rows[0].preview, image);
  EXPECT_EQ(rows[0].state, "") << "a template's state is never carried";
  EXPECT_EQ(rows[0].texts[3], "d");
  EXPECT_EQ(rows[1].state, "unsupported");
  EXPECT_FALSE(rows[1].preview);
}

TEST(LibraryRows, BuiltinStickersDecodeInTableOrder) {
  const auto rows = builtin_sticker_rows();
  ASSERT_EQ(rows.size(), 8U);
  EXPECT_EQ(rows[0].id, "heart");
  EXPECT_EQ(rows[3].name, "Lightning Bolt");
  EXPECT_EQ(rows[6].id, "star_spin");
  for (const auto& row : rows) {
    ASSERT_TRUE(row.preview) << row.id;
    EXPECT_GT(row.preview->width, 0U);
    EXPECT_TRUE(row.unused_a.empty() && row.unused_b.empty());
  }
}

TEST(LibraryRows, LookupsCompareIdsAndKeepTheEarlierOnTies) {
  const std::vector<std::string> model{"7", "12"};
  EXPECT_TRUE(row_in_model(model, "12"));
  EXPECT_FALSE(row_in_model(model, "1"));
  EXPECT_FALSE(row_in_model({}, "7"));

  const std::vector<SelectionEntry> entries{{"a", 2, 5}, {"b", 1, 9}, {"c", 1, 9}, {"d", 0, 0}, {"e", 1, 3}};
  const std::vector<std::string> selected{"a", "b", "c"};
  EXPECT_EQ(find_first_selected_row(entries, selected, nullptr), &entries[1]) << "equal keys: the earlier wins";
  EXPECT_EQ(find_first_selected_row(entries, selected, &entries[0]), &entries[1]);
  EXPECT_EQ(find_first_selected_row(entries, {}, &entries[0]), &entries[0]);

  struct Line {
    std::string kind;
    std::string text;
  };
  const std::vector<Line> lines{{"user", "one"}, {"assistant", "two"}, {"user", "three"}};
  EXPECT_EQ(persisted_transcript_entries(std::span<const Line>(lines), 1),
            (std::vector<PersistedTranscriptEntry>{{"assistant", "two"}, {"user", "three"}}));
  EXPECT_TRUE(persisted_transcript_entries(std::span<const Line>(lines), 5).empty());
}

TEST(TimelineQueries, LinkGroupsAndVoiceLanes) {
  models::Project project = models::Project::make("q", 30, 1);
  auto& video = fx::add_track(project, models::TrackKind::Video, "V", true);
  auto& voice = fx::add_track(project, models::TrackKind::Audio, "Voice");
  voice.duck_source = true;
  auto& music = fx::add_track(project, models::TrackKind::Audio, "Music");
  auto& other_voice = fx::add_track(project, models::TrackKind::Audio, "Voice 2");
  other_voice.duck_source = true;

  models::Clip late = fx::generated_clip(models::Generator::SolidColor{}, fx::span(100, 10));
  late.link = 4;
  models::Clip early = fx::generated_clip(models::Generator::SolidColor{}, fx::span(0, 10));
  early.link = 4;
  const auto early_id = fx::add_clip(project, video, early).id;
  fx::add_clip(project, video, late);
  models::Clip spoken = fx::media_clip(*models::MediaId::next(), fx::span(0, 30), fx::span(50, 30));
  spoken.link = 9;
  const auto spoken_id = fx::add_clip(project, voice, spoken).id;
  fx::add_clip(project, music, fx::media_clip(*models::MediaId::next(), fx::span(0, 30), fx::span(50, 30)));
  const auto second_id =
      fx::add_clip(project, other_voice, fx::media_clip(*models::MediaId::next(), fx::span(0, 30), fx::span(90, 30)))
          .id;
  const models::Timeline& tl = project.timeline;

  EXPECT_EQ(find_link_group_clip(tl, 4)->id, early_id);
  EXPECT_EQ(find_link_group_clip(tl, 5), nullptr);
  const std::uint64_t groups[] = {1, 9};
  EXPECT_EQ(find_clip_in_link_groups(tl, groups)->id, spoken_id);

  EXPECT_EQ(find_overlapping_voice_clip(tl, video.id, fx::span(60, 5))->id, spoken_id);
  EXPECT_EQ(find_overlapping_voice_clip(tl, video.id, fx::span(80, 5)), nullptr) << "touching end to start";
  EXPECT_EQ(find_overlapping_voice_clip(tl, video.id, fx::span(45, 5)), nullptr) << "touching start to end";
  EXPECT_EQ(find_overlapping_voice_clip(tl, voice.id, fx::span(60, 40))->id, second_id) << "excluded lane skipped";
  EXPECT_EQ(find_overlapping_voice_clip(tl, video.id, fx::span(60, 5, {25, 1})), nullptr) << "other rate";
  EXPECT_EQ(find_overlapping_voice_clip(tl, video.id, fx::span(60, 0)), nullptr) << "empty range";

  const auto generated = collect_generated_clip_sources(tl);
  EXPECT_EQ(generated.size(), 2U) << "media clips skipped";
  for (const auto& [id, content] : generated) EXPECT_TRUE(content.is<models::Generator::SolidColor>());
}

}  // namespace
}  // namespace morvane::desktop::library_rows
