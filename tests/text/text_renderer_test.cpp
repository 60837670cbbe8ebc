#include "text/text_renderer.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

namespace morvane::text {
namespace {

constexpr models::Rgba red{220, 20, 40, 255};

// One renderer for the whole suite: loading the system fonts is slow.
TextRenderer& shared_renderer() {
  static TextRenderer renderer;
  return renderer;
}

TextLayerStyle style_of(float size, models::Rgba color = red) {
  return TextLayerStyle::make(size, color).with_family(FontFamily::named("DejaVu Sans"));
}

RgbaImage render(std::string_view text, const TextLayerStyle& style) {
  auto image = render_text_image(shared_renderer(), text, style);
  EXPECT_TRUE(image.has_value()) << image.error().message();
  return image ? *image : RgbaImage{};
}

TextLayout layout(std::string_view text, const TextLayerStyle& style) {
  auto laid = layout_text_layer(shared_renderer(), text, style);
  EXPECT_TRUE(laid.has_value()) << laid.error().message();
  return laid ? *laid : TextLayout{};
}

std::uint8_t alpha(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  return image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4 + 3];
}

// The rectangle of non-transparent pixels: {left, top, right, bottom}, half open.
struct Ink {
  std::uint32_t left = 0, top = 0, right = 0, bottom = 0;
};
Ink ink_of(const RgbaImage& image) {
  Ink ink{image.width, image.height, 0, 0};
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      if (alpha(image, x, y) == 0) continue;
      ink.left = std::min(ink.left, x);
      ink.top = std::min(ink.top, y);
      ink.right = std::max(ink.right, x + 1);
      ink.bottom = std::max(ink.bottom, y + 1);
    }
  }
  return ink;
}

// The horizontal extent of a line's clusters: {leftmost x, rightmost x}.
std::pair<float, float> line_extent(const TextLayout& laid, std::size_t line) {
  float left = INFINITY, right = -INFINITY;
  for (const TextCluster& c : laid.clusters) {
    if (c.line != line || c.image.width == 0) continue;
    left = std::min(left, c.offset.x);
    right = std::max(right, c.offset.x + static_cast<float>(c.image.width));
  }
  return {left, right};
}

std::size_t line_count(const TextLayout& laid) {
  std::size_t lines = 0;
  for (const TextCluster& c : laid.clusters) lines = std::max(lines, c.line + 1);
  return lines;
}

TEST(TextRenderer, SimpleTextIsCroppedToInkOfTheFillColour) {
  const RgbaImage image = render("Hello, world", style_of(40));
  ASSERT_GT(image.width, 100u);
  EXPECT_LT(image.width, 400u);
  EXPECT_GT(image.height, 20u);
  EXPECT_LT(image.height, 60u);
  ASSERT_EQ(image.pixels.size(), image.byte_size());
  const Ink ink = ink_of(image);
  EXPECT_EQ(ink.left, 0u);
  EXPECT_EQ(ink.top, 0u);
  EXPECT_EQ(ink.right, image.width);
  EXPECT_EQ(ink.bottom, image.height);
  std::size_t opaque = 0;
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    if (image.pixels[i + 3] == 0) continue;
    // Every drawn pixel carries the fill colour in straight alpha.
    EXPECT_EQ(image.pixels[i], red[0]);
    EXPECT_EQ(image.pixels[i + 1], red[1]);
    EXPECT_EQ(image.pixels[i + 2], red[2]);
    if (image.pixels[i + 3] == 255) ++opaque;
  }
  EXPECT_GT(opaque, 200u);
}

TEST(TextRenderer, TextWithoutInkGivesAnEmptyImage) {
  for (std::string_view text : {"", "   ", "\n\n", "\t \n "}) {
    const RgbaImage image = render(text, style_of(30));
    EXPECT_EQ(image.width, 0u) << '"' << text << '"';
    EXPECT_EQ(image.height, 0u) << '"' << text << '"';
    EXPECT_TRUE(image.pixels.empty());
    EXPECT_EQ(layout(text, style_of(30)).width, 0u);
  }
}

TEST(TextRenderer, WrappingAtAWidthMakesMoreLines) {
  constexpr std::string_view text = "The quick brown fox jumps over the lazy dog";
  TextLayerStyle style = style_of(32);
  const TextLayout one = layout(text, style);
  EXPECT_EQ(line_count(one), 1u);
  style.wrap_width = 200.0f;
  const TextLayout wrapped = layout(text, style);
  EXPECT_GE(line_count(wrapped), 3u);
  EXPECT_LE(wrapped.width, 200u);
  EXPECT_GT(wrapped.height, 2 * one.height);
  // Wrapping moves clusters to new lines without losing any.
  EXPECT_EQ(wrapped.clusters.size(), one.clusters.size());

  // A word longer than the width breaks inside the word.
  style.wrap_width = 60.0f;
  EXPECT_GE(line_count(layout("Incomprehensibilities", style)), 3u);

  // Paragraphs always start new lines, and every line counts.
  const TextLayout paragraphs = layout("one\n\nthree", style_of(32));
  EXPECT_EQ(line_count(paragraphs), 3u);
}

TEST(TextRenderer, LinesAlignAgainstTheWidestLine) {
  constexpr std::string_view text = "Short\nA much longer line";
  TextLayerStyle style = style_of(30);
  struct Case {
    TextAlign align;
    const char* why;
  };
  for (const Case& c : {Case{TextAlign::Left, "left edges meet"}, Case{TextAlign::Center, "centres meet"},
                        Case{TextAlign::Right, "right edges meet"}}) {
    style.align = c.align;
    const TextLayout laid = layout(text, style);
    auto [short_left, short_right] = line_extent(laid, 0);
    auto [long_left, long_right] = line_extent(laid, 1);
    ASSERT_LT(short_right - short_left, long_right - long_left);
    // Glyph side bearings differ between letters, so edges meet within a few pixels.
    switch (c.align) {
      case TextAlign::Left: EXPECT_NEAR(short_left, long_left, 4) << c.why; break;
      case TextAlign::Center:
        EXPECT_NEAR(short_left + short_right, long_left + long_right, 8) << c.why;
        EXPECT_GT(short_left, long_left + 40);
        break;
      case TextAlign::Right: EXPECT_NEAR(short_right, long_right, 4) << c.why; break;
    }
  }
  // One line is cropped to its ink whatever its alignment.
  const RgbaImage left = render("Just one line", style_of(30));
  for (TextAlign align : {TextAlign::Center, TextAlign::Right}) {
    style = style_of(30);
    style.align = align;
    EXPECT_EQ(render("Just one line", style), left);
  }
  // With a wrap width the lines align against it.
  style = style_of(30);
  style.wrap_width = 400.0f;
  style.align = TextAlign::Right;
  const TextLayout right = layout(text, style);
  auto [a0, a1] = line_extent(right, 0);
  auto [b0, b1] = line_extent(right, 1);
  EXPECT_NEAR(a1, b1, 4);
  EXPECT_GT(a0, b0);
}

TEST(TextRenderer, LineHeightSetsTheDistanceBetweenBaselines) {
  TextLayerStyle style = style_of(30);
  style.line_height = 40.0f;
  const RgbaImage tight = render("Ag\nAg", style);
  style.line_height = 100.0f;
  const RgbaImage loose = render("Ag\nAg", style);
  EXPECT_EQ(loose.width, tight.width);
  EXPECT_EQ(loose.height, tight.height + 60u);
  // One line has no distance to change.
  style.line_height = 40.0f;
  const RgbaImage single = render("Ag", style);
  style.line_height = 100.0f;
  EXPECT_EQ(render("Ag", style), single);
}

TEST(TextRenderer, PaddingSurroundsTheInk) {
  TextLayerStyle style = style_of(36);
  const RgbaImage bare = render("Pad", style);
  style.padding = 10;
  const RgbaImage padded = render("Pad", style);
  ASSERT_EQ(padded.width, bare.width + 20);
  ASSERT_EQ(padded.height, bare.height + 20);
  const Ink ink = ink_of(padded);
  EXPECT_EQ(ink.left, 10u);
  EXPECT_EQ(ink.top, 10u);
  EXPECT_EQ(ink.right, padded.width - 10);
  EXPECT_EQ(ink.bottom, padded.height - 10);
}

TEST(TextRenderer, FillAlphaScalesCoverage) {
  const RgbaImage opaque = render("Alpha", style_of(30));
  const RgbaImage clear = render("Alpha", style_of(30, {220, 20, 40, 0}));
  ASSERT_EQ(clear.width, opaque.width) << "a fill alpha of 0 keeps the ink box";
  ASSERT_EQ(clear.height, opaque.height);
  EXPECT_TRUE(std::all_of(clear.pixels.begin(), clear.pixels.end(), [](std::uint8_t b) { return b == 0; }));

  const RgbaImage half = render("Alpha", style_of(30, {220, 20, 40, 128}));
  std::uint8_t most = 0;
  for (std::size_t i = 3; i < half.pixels.size(); i += 4) most = std::max(most, half.pixels[i]);
  EXPECT_EQ(most, 128);
}

TEST(TextRenderer, EmojiKeepTheirColours) {
  const RgbaImage image = render("😀", style_of(48, {0, 0, 255, 255}));
  ASSERT_GT(image.width, 20u);
  ASSERT_GT(image.height, 20u);
  std::size_t coloured = 0;
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    if (image.pixels[i + 3] > 0 && image.pixels[i] > 150) ++coloured;  // the fill has no red at all
  }
  EXPECT_GT(coloured, 100u) << "the emoji is drawn in its own colours, not the blue fill";

  const RgbaImage half = render("😀", style_of(48, {0, 0, 255, 128}));
  std::uint8_t most = 0;
  for (std::size_t i = 3; i < half.pixels.size(); i += 4) most = std::max(most, half.pixels[i]);
  EXPECT_LE(most, 128);
  EXPECT_GT(most, 100);
}

TEST(TextRenderer, ClustersFollowReadingOrder) {
  // A base letter with a combining accent is one cluster.
  const TextLayout accent = layout("e\u0301x", style_of(40));
  ASSERT_EQ(accent.clusters.size(), 2u);
  EXPECT_EQ(accent.clusters[0].start, 0u);
  EXPECT_EQ(accent.clusters[0].end, 3u);
  EXPECT_EQ(accent.clusters[1].start, 3u);

  // A right-to-left run still lists its clusters by ascending byte start.
  const std::string_view mixed = "abc مرحبا بالعالم 😀👍🏽";
  const TextLayout laid = layout(mixed, style_of(40));
  ASSERT_GT(laid.width, 0u);
  ASSERT_GT(laid.clusters.size(), 5u);
  std::size_t covered = 0;
  for (std::size_t i = 0; i < laid.clusters.size(); ++i) {
    const TextCluster& c = laid.clusters[i];
    EXPECT_EQ(c.line, 0u);
    EXPECT_LT(c.start, c.end);
    if (i > 0) {
      EXPECT_LT(laid.clusters[i - 1].start, c.start);
    }
    covered += c.end - c.start;
    if (c.image.width > 0) {
      EXPECT_LE(c.offset.x + static_cast<float>(c.image.width), static_cast<float>(laid.width));
      EXPECT_LE(c.offset.y + static_cast<float>(c.image.height), static_cast<float>(laid.height));
    }
  }
  EXPECT_EQ(covered, mixed.size()) << "the clusters cover the text once";
  // The Arabic letters sit right of the Latin ones.
  EXPECT_GT(laid.clusters[5].offset.x, laid.clusters[0].offset.x);
}

TEST(TextRenderer, OddInputStillRenders) {
  struct Case {
    const char* why;
    std::string text;
    TextLayerStyle style;
  };
  TextLayerStyle nan_size = style_of(std::nanf(""));
  TextLayerStyle negative_wrap = style_of(20);
  negative_wrap.wrap_width = -5.0f;
  TextLayerStyle missing_family = TextLayerStyle::make(30, red).with_family(FontFamily::named("No Such Family 42"));
  const Case cases[] = {
      {"invalid UTF-8", std::string("ab\xff\xfe" "cd"), style_of(30)},
      {"an embedded NUL", std::string("ab\0cd", 5), style_of(30)},
      {"a NaN size counts as 1", "NaN", nan_size},
      {"a wrap width below 0 wraps as narrow as it can", "wrap me", negative_wrap},
      {"a missing family falls back", "fallback", missing_family},
      {"generic serif", "serif", TextLayerStyle::make(30, red).with_family(FontFamily::Serif{})},
      {"generic monospace", "mono", TextLayerStyle::make(30, red).with_family(FontFamily::Monospace{})},
  };
  for (const Case& c : cases) {
    auto image = render_text_image(shared_renderer(), c.text, c.style);
    ASSERT_TRUE(image.has_value()) << c.why;
    EXPECT_EQ(image->pixels.size(), image->byte_size()) << c.why;
  }
  EXPECT_GT(render("fallback", missing_family).width, 0u);
  EXPECT_GE(line_count(layout("wrap me", negative_wrap)), 2u);
}

TEST(TextRenderer, OversizedTextIsRefused) {
  struct Case {
    const char* why;
    std::string text;
    TextLayerStyle style;
    const char* message;
  };
  TextLayerStyle huge_padding = style_of(20);
  huge_padding.padding = 0xFFFFFFFFu;
  TextLayerStyle tall_lines = style_of(20);
  tall_lines.line_height = 1.0e7f;
  const Case cases[] = {
      {"a font size past the limit", "A", style_of(1.0e6f), "text size too large: 1000000 pixels (limit 16384)"},
      {"an infinite font size", "A", style_of(INFINITY), "text size too large: inf pixels (limit 16384)"},
      {"a line longer than the limit", std::string(2000, 'W'), style_of(40), "text image too large: "},
      {"padding that overflows 32 bits", "A", huge_padding, "text image too large: "},
      {"lines further apart than the limit", "A\nB", tall_lines, "text size too large: 10000000 pixels"},
  };
  for (const Case& c : cases) {
    auto image = render_text_image(shared_renderer(), c.text, c.style);
    ASSERT_FALSE(image.has_value()) << c.why;
    EXPECT_EQ(image.error().message().rfind(c.message, 0), 0u) << c.why << ": " << image.error().message();
  }
  // Tall lines are harmless while there is only one.
  tall_lines.line_height = 1.0e7f;
  EXPECT_GT(render("A", tall_lines).width, 0u);
}

TEST(TextRenderer, CachesHoldAtMost64Entries) {
  TextRenderer renderer;
  const TextLayerStyle style = style_of(20);
  auto first = render_text_image(renderer, "same", style);
  auto second = render_text_image(renderer, "same", style);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(renderer.image_cache_size(), 1u);
  EXPECT_EQ(renderer.layout_cache_size(), 1u);

  // Sizes below 1 draw alike but are different keys, down to the sign of zero.
  auto plus_zero = render_text_image(renderer, "same", style_of(0.0f));
  auto minus_zero = render_text_image(renderer, "same", style_of(-0.0f));
  ASSERT_TRUE(plus_zero && minus_zero);
  EXPECT_EQ(*plus_zero, *minus_zero);
  EXPECT_EQ(renderer.image_cache_size(), 3u);

  for (int i = 0; renderer.image_cache_size() < TextRenderer::cache_capacity; ++i) {
    ASSERT_TRUE(render_text_image(renderer, std::to_string(i), style));
  }
  EXPECT_EQ(renderer.layout_cache_size(), 64u);
  ASSERT_TRUE(render_text_image(renderer, "same", style));
  EXPECT_EQ(renderer.image_cache_size(), 64u) << "a hit inserts nothing";
  ASSERT_TRUE(render_text_image(renderer, "the 65th", style));
  EXPECT_EQ(renderer.image_cache_size(), 1u);
  EXPECT_EQ(renderer.layout_cache_size(), 1u);
}

TEST(TextRenderer, RenderersOnSeparateThreadsAgree) {
  const TextLayerStyle style = style_of(28);
  const std::string texts[] = {"thread one", "второй поток", "スレッド", "مرحبا 😀"};
  std::vector<RgbaImage> expected;
  for (const auto& text : texts) expected.push_back(render(text, style));

  std::vector<std::vector<RgbaImage>> results(3);
  std::vector<std::string> families;
  {
    std::vector<std::jthread> threads;
    for (auto& out : results) {
      threads.emplace_back([&texts, &style, &out] {
        TextRenderer own;  // each thread owns its renderer
        for (const auto& text : texts) {
          auto image = render_text_image(own, text, style);
          out.push_back(image ? *image : RgbaImage{});
        }
      });
    }
    threads.emplace_back([&families] { families = list_font_families(); });
  }
  for (const auto& out : results) EXPECT_EQ(out, expected);
  EXPECT_FALSE(families.empty());
}

TEST(TextRenderer, FontFamiliesAreSortedAndUnique) {
  const std::vector<std::string> families = list_font_families();
  EXPECT_TRUE(std::is_sorted(families.begin(), families.end()));
  EXPECT_EQ(std::adjacent_find(families.begin(), families.end()), families.end());
  // DejaVu ships several faces (book, bold, condensed...) under one family.
  EXPECT_EQ(std::count(families.begin(), families.end(), "DejaVu Sans"), 1);
}

}  // namespace
}  // namespace morvane::text
