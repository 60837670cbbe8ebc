#include "decoder/lottie.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace morvane::decoder {
namespace {

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string solid_layer(const char* colour, double in, double out, std::uint32_t w, std::uint32_t h,
                        int opacity = 100) {
  return fmt::format(
      R"({{"ddd":0,"ind":1,"ty":1,"nm":"solid","sr":1,"ks":{{"o":{{"a":0,"k":{}}},"r":{{"a":0,"k":0}},)"
      R"("p":{{"a":0,"k":[0,0,0]}},"a":{{"a":0,"k":[0,0,0]}},"s":{{"a":0,"k":[100,100,100]}}}},"ao":0,)"
      R"("sw":{},"sh":{},"sc":"{}","ip":{},"op":{},"st":0,"bm":0}})",
      opacity, w, h, colour, in, out);
}

// A composition whose first half is red and second half blue, each a solid
// layer covering the left half of the picture.
std::string composition(std::string_view w, std::string_view h, std::string_view fr, std::string_view ip,
                        std::string_view op, std::uint32_t layer_w = 50, std::uint32_t layer_h = 50) {
  return fmt::format(R"({{"v":"5.7.0","fr":{},"ip":{},"op":{},"w":{},"h":{},"nm":"t","ddd":0,"assets":[],)"
                     R"("layers":[{},{}]}})",
                     fr, ip, op, w, h, solid_layer("#ff0000", 0, 30, layer_w, layer_h),
                     solid_layer("#0000ff", 30, 60, layer_w, layer_h));
}

std::array<std::uint8_t, 4> pixel(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * image.width + x) * 4;
  return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2], image.pixels[at + 3]};
}

TEST(LottiePlayer, OutputSizeIsCappedAtFiveHundredTwelve) {
  struct Case {
    const char* w;
    const char* h;
    std::uint32_t width, height;
  };
  const Case cases[] = {{"1024", "512", 512, 256}, {"300", "200", 300, 200}, {"3000", "1", 512, 1}};
  for (const Case& c : cases) {
    auto player = load_lottie(bytes_of(composition(c.w, c.h, "30", "0", "60")));
    ASSERT_TRUE(player.has_value()) << c.w << "x" << c.h << ": " << player.error().message();
    EXPECT_EQ(player->width(), c.width) << c.w << "x" << c.h;
    EXPECT_EQ(player->height(), c.height) << c.w << "x" << c.h;
    auto frame = render_lottie_frame(*player, 0);
    ASSERT_TRUE(frame.has_value()) << frame.error().message();
    EXPECT_EQ(frame->width, c.width);
    EXPECT_EQ(frame->height, c.height);
    EXPECT_EQ(frame->pixels.size(), std::size_t{c.width} * c.height * 4);
  }
}

TEST(LottiePlayer, TimebaseIsSampledAtTwentyFramesASecondAtMost) {
  struct Case {
    const char* fr;
    const char* ip;
    const char* op;
    double fps;
    std::uint64_t frame_count;
    double duration;
  };
  const Case cases[] = {
      {"60", "0", "120", 20, 40, 2},
      {"12", "0", "24", 12, 24, 2},
      {"30", "10", "10", 20, 1, 0},   // out point at the in point
      {"30", "40", "10", 20, 1, 0},   // out point before the in point
      {"29.97", "0", "59.94", 20, 40, 2},
  };
  for (const Case& c : cases) {
    auto player = load_lottie(bytes_of(composition("64", "64", c.fr, c.ip, c.op)));
    ASSERT_TRUE(player.has_value()) << c.fr << " " << c.ip << ".." << c.op << ": " << player.error().message();
    EXPECT_DOUBLE_EQ(player->fps(), c.fps) << c.fr;
    EXPECT_EQ(player->frame_count(), c.frame_count) << c.fr << " " << c.ip << ".." << c.op;
    EXPECT_NEAR(player->duration(), c.duration, 1e-9);
  }
}

TEST(LottiePlayer, FrameIndexWrapsOverTheDuration) {
  auto player = load_lottie(bytes_of(composition("64", "64", "60", "0", "120")));
  ASSERT_TRUE(player.has_value());
  struct Case {
    double t;
    std::uint64_t index;
  };
  const Case cases[] = {{-1.0, 0},  {0.0, 0},        {0.049, 0},  {0.05, 1},   {1.9999, 39},
                        {2.0, 0},   {2.06, 1},       {std::nan(""), 0}, {std::numeric_limits<double>::infinity(), 0}};
  for (const Case& c : cases) EXPECT_EQ(player->frame_index_at(c.t), c.index) << c.t;

  auto still = load_lottie(bytes_of(composition("64", "64", "30", "5", "5")));
  ASSERT_TRUE(still.has_value());
  EXPECT_EQ(still->frame_index_at(7.5), 0u);
}

TEST(LottiePlayer, RendersTheLayersOfTheFrameAtHand) {
  // 2 s at 30 fps: player frames 0..39 at 20 fps; red until composition frame 30.
  auto player = load_lottie(bytes_of(composition("100", "50", "30", "0", "60")));
  ASSERT_TRUE(player.has_value());
  ASSERT_EQ(player->frame_count(), 40u);
  struct Case {
    std::uint64_t index;
    std::array<std::uint8_t, 4> left;
  };
  const Case cases[] = {
      {0, {255, 0, 0, 255}},
      {19, {255, 0, 0, 255}},   // composition frame 28.5
      {21, {0, 0, 255, 255}},   // composition frame 31.5
      {39, {0, 0, 255, 255}},
      {500, {0, 0, 255, 255}},  // past the end: the last frame
  };
  for (const Case& c : cases) {
    auto frame = render_lottie_frame(*player, c.index);
    ASSERT_TRUE(frame.has_value()) << frame.error().message();
    EXPECT_EQ(pixel(*frame, 10, 25), c.left) << "index " << c.index;
    EXPECT_EQ(pixel(*frame, 90, 25), (std::array<std::uint8_t, 4>{0, 0, 0, 0})) << "nothing drawn on the right";
  }

  // Frames count from the in point: player frame 10 of a composition that
  // starts at frame 20 is composition frame 35, in the blue half.
  // Half-covered pixels come out with straight alpha.
  const std::string faint = fmt::format(
      R"({{"v":"5.7.0","fr":30,"ip":0,"op":30,"w":20,"h":20,"nm":"t","ddd":0,"assets":[],"layers":[{}]}})",
      solid_layer("#ff8000", 0, 30, 20, 20, 50));
  auto translucent = load_lottie(bytes_of(faint));
  ASSERT_TRUE(translucent.has_value()) << translucent.error().message();
  const auto px = pixel(render_lottie_frame(*translucent, 0).value(), 10, 10);
  EXPECT_EQ(px[0], 255);
  EXPECT_NEAR(px[1], 128, 3);
  EXPECT_EQ(px[2], 0);
  EXPECT_NEAR(px[3], 128, 2);

  auto late = load_lottie(bytes_of(composition("100", "50", "30", "20", "60")));
  ASSERT_TRUE(late.has_value());
  EXPECT_EQ(pixel(render_lottie_frame(*late, 0).value(), 10, 25), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(render_lottie_frame(*late, 10).value(), 10, 25), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
}

TEST(LottiePlayer, MalformedDocumentsGiveLottieErrors) {
  struct Case {
    std::string document;
    std::string message;
  };
  const Case cases[] = {
      {"{\"w\": 10,", ""},  // the parser's own text follows the prefix
      {"[1, 2]", "failed to open source: lottie: invalid type: sequence, expected a Lottie composition"},
      {R"({"h":10,"fr":30,"ip":0,"op":10,"layers":[]})", "failed to open source: lottie: missing field `w`"},
      {R"({"w":-4,"h":10,"fr":30,"ip":0,"op":10,"layers":[]})",
       "failed to open source: lottie: invalid value: integer `-4`, expected u32"},
      {R"({"w":10,"h":10,"fr":"x","ip":0,"op":10,"layers":[]})",
       "failed to open source: lottie: invalid type: string \"x\", expected f64"},
      {R"({"w":10,"h":10,"fr":30,"ip":0,"op":10})", "failed to open source: lottie: missing field `layers`"},
      {composition("0", "64", "30", "0", "60"), "decode failed: lottie: composition has zero dimensions"},
      {composition("64", "64", "0", "0", "60"), "decode failed: lottie: composition has a degenerate timebase"},
      {composition("64", "64", "-30", "0", "60"), "decode failed: lottie: composition has a degenerate timebase"},
  };
  for (const Case& c : cases) {
    auto player = load_lottie(bytes_of(c.document));
    ASSERT_FALSE(player.has_value()) << c.document;
    if (c.message.empty()) {
      EXPECT_EQ(player.error().kind(), DecodeError::Kind::Open);
      EXPECT_TRUE(player.error().text().starts_with("lottie: ")) << player.error().message();
    } else {
      EXPECT_EQ(player.error().message(), c.message);
    }
  }
}

TEST(LottiePlayer, FilesAreReadOnlyWhenRegularAndWithinTheLimit) {
  const auto dir = std::filesystem::temp_directory_path() / ("morvane-lottie-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto good = dir / "sticker.json";
  { std::ofstream(good) << composition("64", "64", "30", "0", "60"); }
  auto player = read_lottie_file(good);
  ASSERT_TRUE(player.has_value()) << player.error().message();
  EXPECT_EQ(player->width(), 64u);

  const auto missing = dir / "missing.json";
  EXPECT_EQ(read_lottie_file(missing).error().message(),
            "source i/o error: lottie " + missing.string() + ": No such file or directory");
  EXPECT_EQ(read_lottie_file(dir).error().message(), "source i/o error: lottie " + dir.string() + ": not a regular file");

  const auto big = dir / "big.json";
  { std::ofstream(big) << "{"; }
  std::filesystem::resize_file(big, max_lottie_file_bytes + 1);
  EXPECT_EQ(read_lottie_file(big).error().message(),
            fmt::format("source i/o error: lottie {}: file is {} bytes, larger than the {} byte limit", big.string(),
                        max_lottie_file_bytes + 1, max_lottie_file_bytes));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace morvane::decoder
