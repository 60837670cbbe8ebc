// The .cube reader, texel conversion and table fingerprint (no GPU).

#include <gtest/gtest.h>

#include <string>

#include "compositor/lut.hpp"

namespace morvane::compositor {
namespace {

std::string identity_cube(const std::string& header = "LUT_3D_SIZE 2\n") {
  std::string text = header;
  for (int b = 0; b < 2; ++b)
    for (int g = 0; g < 2; ++g)
      for (int r = 0; r < 2; ++r) text += std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b) + "\n";
  return text;
}

TEST(CubeLutTest, ReadsAnIdentityTableInFileOrder) {
  const auto table = parse_cube_lut("TITLE \"any # thing\"\n# comment\n\n" + identity_cube());
  ASSERT_TRUE(table.has_value()) << table.error().message();
  EXPECT_EQ(table->size, 2U);
  ASSERT_EQ(table->data.size(), 24U);
  // Grid point (r, g, b) = row r + 2g + 4b: red varies fastest.
  EXPECT_EQ((std::array{table->data[3], table->data[4], table->data[5]}), (std::array{1.0F, 0.0F, 0.0F}));
  EXPECT_EQ((std::array{table->data[12], table->data[13], table->data[14]}), (std::array{0.0F, 0.0F, 1.0F}));
  EXPECT_EQ(table->domain_min, (std::array{0.0F, 0.0F, 0.0F}));
  EXPECT_EQ(table->domain_max, (std::array{1.0F, 1.0F, 1.0F}));
}

TEST(CubeLutTest, AcceptsWindowsLineEndingsSpacesTabsAndDataBeforeKeywords) {
  std::string text;
  for (int i = 0; i < 8; ++i) text += "  0.5\t0.25  +1 \r\n";
  text += "DOMAIN_MIN 0 0 0 extra\r\nDOMAIN_MAX 2 2 2\r\n\tLUT_3D_SIZE +2 ignored\r\n";
  const auto table = parse_cube_lut(text);
  ASSERT_TRUE(table.has_value()) << table.error().message();
  EXPECT_EQ(table->data[2], 1.0F);
  EXPECT_EQ(table->domain_max, (std::array{2.0F, 2.0F, 2.0F}));
}

TEST(CubeLutTest, RefusesMalformedFilesWithTheirTexts) {
  const std::string rows7 = [] {
    std::string t = "LUT_3D_SIZE 2\n";
    for (int i = 0; i < 7; ++i) t += "0 0 0\n";
    return t;
  }();
  const struct {
    std::string text;
    std::string message;
    const char* why;
  } cases[] = {
      {"", "missing LUT_3D_SIZE (1D LUTs are not supported)", "empty file"},
      {"LUT_1D_SIZE 1024\n0 0 0\n", "missing LUT_3D_SIZE (1D LUTs are not supported)", "1D tables are refused at once"},
      {"LUT_3D_SIZE 1\n", "invalid LUT_3D_SIZE 1 (expected 2..=65)", "too small"},
      {"LUT_3D_SIZE 66\n", "invalid LUT_3D_SIZE 66 (expected 2..=65)", "too large"},
      {"LUT_3D_SIZE two\n", "line 1: unreadable LUT_3D_SIZE", "letters"},
      {"LUT_3D_SIZE 99999999999\n", "line 1: unreadable LUT_3D_SIZE", "overflows 32 bits"},
      {"LUT_3D_SIZE -2\n", "line 1: unreadable LUT_3D_SIZE", "sign other than +"},
      {"LUT_3D_SIZE\n", "line 1: unreadable LUT_3D_SIZE", "missing value"},
      {rows7, "expected 8 data rows, found 7", "row count"},
      {identity_cube("DOMAIN_MIN 0 0 1\nLUT_3D_SIZE 2\n"), "line 0: domain axis 2 is empty (1 >= 1)", "empty domain"},
      {identity_cube("DOMAIN_MAX 1 0.5 1\nDOMAIN_MIN 0 0.75 0\nLUT_3D_SIZE 2\n"),
       "line 0: domain axis 1 is empty (0.75 >= 0.5)", "inverted domain"},
      {"DOMAIN_MIN 0 0\n", "line 1: unreadable DOMAIN_MIN", "two values"},
      {"# c\n\nDOMAIN_MAX 1 x 1\n", "line 3: unreadable DOMAIN_MAX", "comments and blank lines count"},
      {"LUT_3D_SIZE 2\n0 0\n", "line 2: expected three numbers", "two numbers"},
      {"LUT_3D_SIZE 2\n0 0 0 0\n", "line 2: expected exactly three numbers", "four numbers"},
      {"LUT_3D_SIZE 2\n0 inf 0\n", "line 2: expected three numbers", "infinite value"},
      {"LUT_3D_SIZE 2\nnan 0 0\n", "line 2: expected three numbers", "NaN value"},
      {"LUT_3D_SIZE 2\nINPUT_RANGE 0 1\n", "line 2: expected three numbers", "unknown keyword is a data row"},
      {"lut_3d_size 2\n", "line 1: expected three numbers", "keywords are case-sensitive"},
  };
  for (const auto& c : cases) {
    const auto table = parse_cube_lut(c.text);
    ASSERT_FALSE(table.has_value()) << c.why;
    EXPECT_EQ(table.error().message(), c.message) << c.why;
  }
}

TEST(CubeLutTest, TexelsRoundClampedValuesAndDropATrailingPartialTriple) {
  LutTable table;
  table.size = 2;
  table.data = {-0.5F, 0.5F, 2.0F, 0.2F, 1.0F / 255.0F * 127.5F, 0.0F, 0.9F};
  const auto texels = lut_texels(table);
  ASSERT_EQ(texels.size(), 8U);
  EXPECT_EQ((std::array{texels[0], texels[1], texels[2], texels[3]}), (std::array<std::uint8_t, 4>{0, 128, 255, 255}));
  EXPECT_EQ((std::array{texels[4], texels[5], texels[6], texels[7]}), (std::array<std::uint8_t, 4>{51, 128, 0, 255}));
}

TEST(CubeLutTest, FingerprintFollowsEveryPartOfTheTable) {
  const auto base = *parse_cube_lut(identity_cube());
  LutTable value = base;
  value.data[5] = 0.5F;
  LutTable domain = base;
  domain.domain_max[0] = 2.0F;
  EXPECT_EQ(lut_fingerprint(base), lut_fingerprint(*parse_cube_lut(identity_cube())));
  EXPECT_NE(lut_fingerprint(base), lut_fingerprint(value));
  EXPECT_NE(lut_fingerprint(base), lut_fingerprint(domain));
}

}  // namespace
}  // namespace morvane::compositor
