// The settings page's status texts, ticket counter and quota field reader.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/text_cut.hpp"
#include "desktop/wiring/cache_ui.hpp"

namespace {

using namespace morvane::desktop::cache_ui;

TEST(FormatByteSize, ChoosesTheUnitBeforeRounding) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  };
  const Case cases[] = {
      {0, "0 B"},          {1023, "1023 B"},          // below a KiB: plain bytes
      {1024, "1 KiB"},     {1025, "1 KiB"},           // 1.0009 shows as 1.0 and loses ".0"
      {1536, "1.5 KiB"},   {1048535, "1024 KiB"},     // 1023.96 rounds up inside the chosen unit
      {1048576, "1 MiB"},  {5ULL << 40, "5 TiB"},     //
      {UINT64_MAX, "16 EiB"},                         // the largest unit caps the division
  };
  for (const Case& c : cases) EXPECT_EQ(format_byte_size(c.bytes), c.text) << c.bytes;
}

TEST(FormatItemCount, CountsFilesOnDiskAndEntriesInMemory) {
  EXPECT_EQ(format_item_count(false, 1, 9), "1 entry");
  EXPECT_EQ(format_item_count(false, 0, 9), "0 entries");
  EXPECT_EQ(format_item_count(true, 9, 1), "1 file");
  EXPECT_EQ(format_item_count(true, 9, 12), "12 files");
  EXPECT_EQ(format_item_count(true, 0, 0), "0 files");
}

TEST(StatusTextCut, KeepsAHundredAndSixtyCharactersNotBytes) {
  const auto cut = [](std::string_view text) { return morvane::truncate_chars(text, status_text_chars); };
  std::string exact;
  for (int i = 0; i < 160; ++i) exact += "é";  // two bytes each
  EXPECT_EQ(cut(exact), exact);
  EXPECT_EQ(cut(exact + "x"), exact + "…");
  EXPECT_EQ(cut(std::string(161, 'a')), std::string(160, 'a') + "…");
  EXPECT_EQ(cut(""), "");
}

TEST(TakeTicket, ClosesTheCounterInsteadOfReachingTheLastValue) {
  CacheOperationCounter counter{0};
  EXPECT_EQ(take_ticket(counter), 1U);
  EXPECT_EQ(take_ticket(counter), 2U);

  counter.store(counter_closed - 2);
  EXPECT_EQ(take_ticket(counter), counter_closed - 1);
  EXPECT_EQ(take_ticket(counter), std::nullopt) << "the ticket at 2^64-2 closes the counter";
  EXPECT_EQ(counter.load(), counter_closed);
  EXPECT_EQ(take_ticket(counter), std::nullopt) << "closed for good";
  EXPECT_EQ(counter.load(), counter_closed);
}

TEST(ParseQuotaText, AcceptsAPlusAndDigitsOnly) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> value;
  };
  const Case cases[] = {
      {"+2048", 2048},   {" 0512 ", 512},  {"0", 0},  // range is checked apart
      {"1048577", 1048577},                             //
      {"18446744073709551615", UINT64_MAX},             //
      {"18446744073709551616", std::nullopt},           // overflow
      {"-5", std::nullopt},  {"20 48", std::nullopt},   // sign, inner blank
      {"", std::nullopt},    {"+", std::nullopt},       // nothing to read
      {"++1", std::nullopt}, {"1e3", std::nullopt},     //
  };
  for (const Case& c : cases) EXPECT_EQ(parse_quota_text(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
