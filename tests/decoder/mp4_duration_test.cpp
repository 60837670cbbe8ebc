#include "decoder/mp4_duration.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "tests/decoder/media_fixtures.hpp"

namespace morvane::decoder {
namespace {

using Bytes = std::string;

Bytes be32(std::uint64_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
Bytes be64(std::uint64_t v) { return be32(v >> 32) + be32(v & 0xFFFF'FFFF); }

Bytes box(const char* type, const Bytes& payload) { return be32(payload.size() + 8) + type + payload; }
Bytes large_box(const char* type, const Bytes& payload) { return be32(1) + type + be64(payload.size() + 16) + payload; }
// A full box: version, three flag bytes, then the fields.
Bytes full(const char* type, std::uint8_t version, std::uint32_t flags, const Bytes& fields) {
  return box(type, Bytes(1, static_cast<char>(version)) + be32(flags).substr(1) + fields);
}

Bytes ftyp() { return box("ftyp", "isom" + be32(512) + "isomiso2"); }
Bytes mvhd0(std::uint32_t timescale, std::uint32_t duration) {
  return full("mvhd", 0, 0, be32(0) + be32(0) + be32(timescale) + be32(duration) + Bytes(80, '\0'));
}
Bytes mvhd1(std::uint32_t timescale, std::uint64_t duration) {
  return full("mvhd", 1, 0, be64(0) + be64(0) + be32(timescale) + be64(duration) + Bytes(80, '\0'));
}
Bytes trak(std::uint32_t id, std::uint32_t timescale) {
  const Bytes tkhd = full("tkhd", 0, 3, be32(0) + be32(0) + be32(id) + Bytes(68, '\0'));
  const Bytes mdhd = full("mdhd", 0, 0, be32(0) + be32(0) + be32(timescale) + be32(0) + be32(0));
  return box("trak", tkhd + box("mdia", mdhd));
}
Bytes trex(std::uint32_t id, std::uint32_t default_duration) {
  return full("trex", 0, 0, be32(id) + be32(1) + be32(default_duration) + be32(0) + be32(0));
}
Bytes tfhd(std::uint32_t id) { return full("tfhd", 0, 0x020000, be32(id)); }
Bytes tfhd_with_default(std::uint32_t id, std::uint32_t duration) {
  // Base data offset and sample description index come before the duration.
  return full("tfhd", 0, 0x000001 | 0x000002 | 0x000008, be32(id) + be64(0) + be32(1) + be32(duration));
}
Bytes tfdt1(std::uint64_t time) { return full("tfdt", 1, 0, be64(time)); }
Bytes trun_default(std::uint32_t count) { return full("trun", 0, 0x000001, be32(count) + be32(0)); }
Bytes trun_durations(const std::vector<std::uint32_t>& durations) {
  Bytes records;
  for (auto d : durations) records += be32(d) + be32(100);  // duration and size
  return full("trun", 0, 0x000100 | 0x000200, be32(static_cast<std::uint32_t>(durations.size())) + records);
}
Bytes moof(const Bytes& traf_children) { return box("moof", full("mfhd", 0, 0, be32(1)) + box("traf", traf_children)); }

constexpr std::int64_t kTenSeconds = 100'000'000;

TEST(Mp4DurationScan, ReadsMovieHeadersAndFragments) {
  const Bytes fragmented_moov = box("moov", mvhd0(1000, 0) + trak(1, 12800) + box("mvex", trex(1, 512)));
  struct Case {
    Bytes file;
    std::optional<std::int64_t> expected;
    const char* why;
  };
  const Case cases[] = {
      {ftyp() + box("moov", mvhd0(1000, 10000)) + box("mdat", "xx"), kTenSeconds, "movie header: 10 s at 1000"},
      {ftyp() + box("moov", mvhd1(1000, 10000)), kTenSeconds, "64-bit movie header"},
      {ftyp() + large_box("moov", mvhd0(1000, 10000)), kTenSeconds, "a box with a 64-bit size"},
      {box("abcd", "") + ftyp() + box("moov", mvhd0(1000, 10000)), std::nullopt, "first box unknown: not MP4"},
      {ftyp() + box("zzzz", "junk") + box("moov", mvhd0(1000, 10000)), kTenSeconds, "unknown box after ftyp skipped"},
      {fragmented_moov + moof(tfhd(1) + tfdt1(0) + trun_default(250)), kTenSeconds,
       "250 samples of the trex default 512 at 12800"},
      {fragmented_moov + moof(tfhd(1) + trun_default(125)) + moof(tfhd(1) + trun_default(125)), kTenSeconds,
       "fragments without tfdt continue from the last end"},
      {fragmented_moov + moof(tfhd(1) + tfdt1(127'488) + trun_durations({256, 256})), kTenSeconds,
       "per-sample durations after a decode time"},
      {fragmented_moov + moof(tfhd_with_default(1, 1280) + trun_default(100)), kTenSeconds,
       "the fragment's own default after optional fields"},
      {box("moov", mvhd0(1000, 0) + trak(1, 12800)) + moof(tfhd(1) + trun_default(250)), std::nullopt,
       "no default duration anywhere"},
      {fragmented_moov + moof(tfdt1(0) + tfhd(1) + trun_default(250)), std::nullopt, "tfdt before tfhd"},
      {ftyp() + box("moov", mvhd0(1000, 0)), std::nullopt, "a zero movie duration"},
      {ftyp() + box("moov", mvhd1(1, ~0ull)), std::nullopt, "a duration beyond 63 bits"},
      {ftyp() + box("moov", full("mvhd", 0, 0, be32(0))), std::nullopt, "a movie header too short"},
      {ftyp() + box("moov", mvhd0(1000, 10000)) + be32(0) + "free" + box("moov", mvhd0(1000, 50000)), kTenSeconds,
       "a size-0 box runs to the end of the file"},
      {ftyp() + be32(4000) + "mdat", std::nullopt, "a box past the end of the file"},
      {"", std::nullopt, "an empty file"},
  };
  testing::TempDir dir;
  for (const Case& c : cases) {
    const auto path = dir / "case.mp4";
    testing::write_text_file(path, c.file);
    const auto scanned = scan_mp4_duration(path.string());
    ASSERT_EQ(scanned.has_value(), c.expected.has_value()) << c.why;
    if (scanned) {
      EXPECT_EQ(scanned->value, *c.expected) << c.why;
      EXPECT_EQ(scanned->rate, (models::Rational{10'000'000, 1})) << c.why;
    }
  }
}

TEST(Mp4DurationScan, RefusesHugeBoxesAndFilesThatAreNotThere) {
  testing::TempDir dir;
  const auto path = dir / "huge.mp4";
  // A sparse file whose moof claims just over 64 MiB.
  const std::uint64_t payload = 64ull * 1024 * 1024 + 1;
  testing::write_text_file(path, ftyp() + be32(payload + 8) + "moof");
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(ftyp().size() + 8 + payload)), 0);
  EXPECT_FALSE(scan_mp4_duration(path.string()).has_value());
  EXPECT_FALSE(scan_mp4_duration((dir / "missing.mp4").string()).has_value());
  EXPECT_FALSE(scan_mp4_duration(dir.path().string()).has_value()) << "a directory";
}

TEST(Mp4DurationScan, MeasuresFilesTheMuxerWrote) {
  testing::TempDir dir;
  testing::VideoFixture plain;
  testing::write_test_video(dir / "plain.mp4", plain);
  testing::VideoFixture fragmented;
  fragmented.muxer_flags = "frag_keyframe+empty_moov+default_base_moof";
  testing::write_test_video(dir / "fragmented.mp4", fragmented);
  for (const char* name : {"plain.mp4", "fragmented.mp4"}) {
    const auto scanned = scan_mp4_duration((dir / name).string());
    ASSERT_TRUE(scanned.has_value()) << name;
    EXPECT_EQ(scanned->value, 30'000'000) << name << ": 90 frames at 30 fps";
  }
}

}  // namespace
}  // namespace morvane::decoder
