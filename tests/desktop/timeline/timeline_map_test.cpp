#include "desktop/timeline/timeline_map.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>
#include <fmt/format.h>

#include "render/png.hpp"
#include "tests/desktop/schematic/schematic_reader.hpp"

namespace morvane::desktop {
namespace {

using models::Clip;
using models::ClipId;
using models::ClipSource;
using models::Generator;
using models::Marker;
using models::MarkerColor;
using models::MarkerId;
using models::MediaId;
using models::MediaSource;
using models::Project;
using models::Rational;
using models::RationalTime;
using models::TimeRange;
using models::Track;
using models::TrackId;
using models::TrackKind;
using testing::pixel_at;
using testing::read_text;

constexpr std::uint32_t kBrightText = 0xFFF5F0EE;
constexpr std::uint32_t kDimText = 0xFFBEB0A9;
constexpr std::uint32_t kClipText = 0xFFFDFBFA;
constexpr std::uint32_t kLaneEven = 0xFF27201D;
constexpr std::uint32_t kVideo = 0xFFA56F4A;
constexpr std::uint32_t kPlayhead = 0xFF4F3BFF;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A project at `fps` frames a second whose tracks are added top lane first.
struct MapFixture {
  Project project;
  std::uint64_t next_clip = 1;

  explicit MapFixture(std::int32_t fps = 1) : project(Project::make("map", fps, 1)) {}

  Rational rate() const { return project.timeline.frame_rate; }

  Track& add_track(std::uint64_t id, TrackKind kind, std::string name, bool main = false) {
    Track track = Track::make(TrackId{id}, kind, std::move(name));
    track.main = main;
    project.timeline.order.insert(project.timeline.order.begin(), TrackId{id});
    return project.timeline.tracks.emplace(TrackId{id}, std::move(track)).first->second;
  }

  std::uint64_t add_clip(std::uint64_t track, ClipSource content, std::int64_t start, std::int64_t duration) {
    return place(track, Clip::make(ClipId{next_clip++}, std::move(content), span(start, duration)));
  }

  std::uint64_t add_generated(std::uint64_t track, Generator generator, std::int64_t start, std::int64_t duration) {
    return place(track,
                 Clip::make(ClipId{next_clip++}, ClipSource::Generated{std::move(generator)}, span(start, duration)));
  }

  TimeRange span(std::int64_t start, std::int64_t duration) {
    return TimeRange{RationalTime{start, rate()}, RationalTime{duration, rate()}};
  }

  std::uint64_t place(std::uint64_t track, Clip clip) {
    const ClipId id = clip.id;
    project.timeline.tracks.at(TrackId{track}).clips.emplace(id, std::move(clip));
    return id.value;
  }

  std::uint64_t add_media_clip(std::uint64_t track, std::uint64_t media, std::int64_t start, std::int64_t duration) {
    return add_clip(track, ClipSource::Media{MediaId{media}, TimeRange{{0, rate()}, {duration, rate()}}}, start,
                    duration);
  }

  void add_media(std::uint64_t id, std::string path) {
    MediaSource source;
    source.id = MediaId{id};
    source.path = std::move(path);
    source.width = 1920;
    source.height = 1080;
    source.frame_rate = rate();
    source.duration = RationalTime{1000, rate()};
    project.media_pool.emplace(source.id, std::move(source));
  }

  void add_marker(std::uint64_t id, std::int64_t tick, std::string name, MarkerColor colour) {
    project.timeline.markers.push_back(Marker{MarkerId{id}, RationalTime{tick, rate()}, std::move(name), colour});
  }

  RgbaImage render(TimelineMapRequest request) const {
    auto image = render_timeline_map(project, request);
    EXPECT_TRUE(image.has_value()) << image.error();
    return image ? std::move(*image) : RgbaImage{};
  }
};

TimelineMapRequest window(double start, std::optional<double> end, std::uint32_t width = 1024,
                          std::optional<double> playhead = std::nullopt) {
  return TimelineMapRequest{start, end, playhead, width};
}

// The footer's summary, read as long as `expected`.
std::string footer(const RgbaImage& image, const std::string& expected) {
  return read_text(image, 10, static_cast<std::int64_t>(image.height) - 16, expected.size(), kDimText);
}

#define EXPECT_FOOTER(image, text) EXPECT_EQ(footer(image, text), text)

// Pixels of `colour` inside [x0, x1) x [y0, y1).
int count_pixels(const RgbaImage& image, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                 std::uint32_t colour) {
  int count = 0;
  for (std::int64_t y = y0; y < y1; ++y)
    for (std::int64_t x = x0; x < x1; ++x) count += pixel_at(image, x, y) == colour;
  return count;
}

TEST(TimelineMapText, FormatSeconds) {
  struct Case {
    double seconds;
    const char* text;
  };
  const Case cases[] = {{0, "0s"},        {4, "4s"},          {2.345, "2.3s"},     
                        {59.999, "60s"},  {60, "1:00"},       {65, "1:05"},        {65.3, "1:05.3"},
                        {600, "10:00"},   {3600, "60:00"},    {119.998, "2:00"},   {119.97, "2:00.0"},
                        {125.04, "2:05.0"}};
  for (const Case& c : cases) EXPECT_EQ(format_map_seconds(c.seconds), c.text) << c.seconds;
}

TEST(TimelineMapText, EscapeUserText) {
  struct Case {
    std::string input;
    std::size_t maximum;
    std::string appended;
    const char* why;
  };
  const Case cases[] = {
      {"a\nb", 28, "a\\nb", "line feed shows as \\n"},
      {"\t\r", 28, "\\t\\r", "tab and carriage return"},
      {"a\x01\x7f" "b", 28, "a??b", "other control characters"},
      {"\xc2\x85x", 28, "?x", "C1 control characters"},
      {"caf\xc3\xa9", 28, "caf\xc3\xa9", "other characters are copied whole"},
      {"abcdef", 4, "abcd", "stops at the maximum"},
      {"abc\n", 4, "abc", "an escape pair that would pass the maximum is dropped"},
      {"ab\ncd", 4, "ab\\n", "a pair that just fits is kept"},
      {"\xff" "a", 28, "\xef\xbf\xbd" "a", "a stray byte becomes one replacement character"},
  };
  for (const Case& c : cases) {
    std::string out = "pre:";
    escape_map_text(out, c.input, c.maximum);
    EXPECT_EQ(out, "pre:" + c.appended) << c.why;
  }
}

TEST(TimelineMapWindow, RejectsBadTimesInOrder) {
  const MapFixture empty;
  struct Case {
    TimelineMapRequest request;
    const char* error;
  };
  const Case cases[] = {
      {window(-1, 5), "timeline-map start must be finite and non-negative"},
      {window(kNaN, 5), "timeline-map start must be finite and non-negative"},
      {window(kInf, std::nullopt), "timeline-map start must be finite and non-negative"},
      {window(-1, kNaN, 1024, kNaN), "timeline-map start must be finite and non-negative"},
      {window(0, kNaN, 1024, kNaN), "timeline-map playhead must be finite"},
      {window(0, 5, 1024, kInf), "timeline-map playhead must be finite"},
      {window(0, kInf), "timeline-map end must be finite"},
      {window(5, 5), "timeline-map end must be after start"},
      {window(5, 4), "timeline-map end must be after start"},
      {window(1e300, std::nullopt), "timeline-map start is too large for a one-second window"},
  };
  for (const Case& c : cases) {
    auto image = render_timeline_map(empty.project, c.request);
    ASSERT_FALSE(image.has_value()) << c.error;
    EXPECT_EQ(image.error(), c.error);
  }
}

TEST(TimelineMapWindow, SettlesTheWindow) {
  MapFixture forty;
  forty.add_track(1, TrackKind::Video, "V", true);
  forty.add_generated(1, Generator::SolidColor{}, 10, 30);  // ends at 40 s
  const MapFixture empty;
  struct Case {
    const MapFixture* fixture;
    TimelineMapRequest request;
    double start, end;
    const char* why;
  };
  const Case cases[] = {
      {&empty, window(0, std::nullopt), 0, 1, "empty timeline: one second"},
      {&empty, window(7.5, std::nullopt), 7.5, 8.5, "one second from the start"},
      {&forty, window(0, std::nullopt), 0, 40, "the timeline's length"},
      {&forty, window(39.5, std::nullopt), 39.5, 40.5, "at least one second"},
      {&forty, window(2, 3), 2, 3, "an end given is kept"},
  };
  for (const Case& c : cases) {
    auto settled = resolve_map_window(c.fixture->project.timeline, c.request);
    ASSERT_TRUE(settled.has_value()) << c.why;
    EXPECT_EQ(settled->start, c.start) << c.why;
    EXPECT_EQ(settled->end, c.end) << c.why;
  }

  auto negative_zero = resolve_map_window(empty.project.timeline, window(-0.0, std::nullopt));
  ASSERT_TRUE(negative_zero.has_value());
  EXPECT_FALSE(std::signbit(negative_zero->start));
  EXPECT_EQ(empty.render(window(-0.0, 2)), empty.render(window(0, 2)));

  EXPECT_FOOTER(empty.render(window(3, std::nullopt)), "SCHEMATIC | 3S-4S | 0 LANES | 0 CLIPS | 0 MARKERS");
}

TEST(TimelineMapRuler, StepOfLeastCost) {
  struct Case {
    double duration, step;
  };
  const Case cases[] = {{0.5, 0.1}, {1, 0.1},  {2, 0.25},  {5, 0.5},    {10, 1},     {30, 5},
                        {100, 10},  {600, 60}, {3600, 300}, {1e9, 300}, {0.001, 0.1}};
  for (const Case& c : cases) EXPECT_EQ(map_tick_step(c.duration), c.step) << c.duration;
}

std::vector<std::string> label_texts(const MapRuler& ruler) {
  std::vector<std::string> texts;
  for (const MapRulerLabel& label : ruler.labels) texts.push_back(label.text);
  return texts;
}

TEST(TimelineMapRuler, LabelsAndPlaces) {
  const MapRuler quarters = layout_map_ruler(MapWindow{0, 2}, 1024);
  EXPECT_EQ(label_texts(quarters),
            (std::vector<std::string>{"0s", "0.25s", "0.50s", "0.75s", "1s", "1.25s", "1.50s", "1.75s", "2s"}));
  ASSERT_EQ(quarters.ticks.size(), 9u);
  EXPECT_EQ(quarters.ticks.front(), 142);
  EXPECT_EQ(quarters.ticks.back(), 1015);
  EXPECT_EQ(quarters.labels.front().left, 142) << "pushed right of the label column";
  EXPECT_EQ(quarters.labels.back().left, 1004) << "kept inside the right margin";

  const MapRuler hour = layout_map_ruler(MapWindow{0, 3600}, 1024);
  const std::vector<std::string> hour_labels = label_texts(hour);
  ASSERT_GE(hour_labels.size(), 3u);
  EXPECT_EQ(hour_labels[0], "0s");
  EXPECT_EQ(hour_labels[1], "5:00");
  EXPECT_EQ(hour_labels[2], "10:00");

  const MapRuler tenths = layout_map_ruler(MapWindow{0.05, 0.55}, 1024);
  EXPECT_EQ(label_texts(tenths), (std::vector<std::string>{"0.1s", "0.2s", "0.3s", "0.4s", "0.5s"}));
}

TEST(TimelineMapRuler, DenseRulersStayBounded) {
  struct Case {
    MapWindow window;
    std::uint32_t width;
  };
  const Case cases[] = {{{0, 3600}, 320}, {{0, 1e7}, 320}, {{1e12, 1e12 + 1e9}, 1024}, {{0, 1e300}, 500}};
  for (const Case& c : cases) {
    const MapRuler ruler = layout_map_ruler(c.window, c.width);
    EXPECT_LE(ruler.ticks.size(), static_cast<std::size_t>(c.width - 149)) << c.window.end;
    for (std::size_t i = 1; i < ruler.ticks.size(); ++i) EXPECT_GT(ruler.ticks[i], ruler.ticks[i - 1]);
    for (std::int32_t x : ruler.ticks) {
      EXPECT_GE(x, 142);
      EXPECT_LE(x, static_cast<std::int32_t>(c.width) - 9);
    }
    for (std::size_t i = 1; i < ruler.labels.size(); ++i) {
      const MapRulerLabel& before = ruler.labels[i - 1];
      EXPECT_GT(ruler.labels[i].left, before.left + 6 * static_cast<std::int32_t>(before.text.size()) + 2);
    }
  }
}

TEST(TimelineMapLayout, WidthAndHeight) {
  const MapFixture empty;
  struct Case {
    std::uint32_t requested, width;
  };
  for (const Case& c : {Case{100, 320}, Case{0, 320}, Case{700, 700}, Case{5000, 1024}}) {
    const RgbaImage image = empty.render(window(0, 10, c.requested));
    EXPECT_EQ(image.width, c.width) << c.requested;
    EXPECT_EQ(image.height, 110u);
  }

  const RgbaImage image = empty.render(window(0, 10, 640));
  EXPECT_EQ(read_text(image, 11, 58, 9, kDimText), "NO TRACKS");
  EXPECT_EQ(read_text(image, 152, 58, 14, kDimText), "EMPTY TIMELINE");
  EXPECT_EQ(read_text(image, 10, 8, 12, kBrightText), "TIMELINE MAP");
  // 21 characters in 124 pixels: the box holds 20 cells.
  EXPECT_EQ(read_text(image, 10, 22, 21, kDimText), "TRACK / KIND / RA... ");
}

// 20 lanes named L0 (top) to L19; the main video lane is L<main_at>.
MapFixture twenty_lanes(std::size_t main_at) {
  MapFixture f;
  for (std::uint64_t i = 0; i < 20; ++i) {
    const bool main = i == main_at;
    f.add_track(i + 1, main ? TrackKind::Video : TrackKind::Sticker, fmt::format("L{}", i), main);
  }
  return f;
}

TEST(TimelineMapLayout, ManyLanesLeaveOneRowForTheRest) {
  const auto row_name = [](const RgbaImage& image, int row) {
    return read_text(image, 11, 38 + 48 * row + 8, 3, kBrightText);
  };
  const std::string omitted = "... 7 LANES OMITTED ...";
  const std::int64_t omitted_left = ((1024 - 8) - 6 * static_cast<std::int64_t>(omitted.size())) / 2;

  const RgbaImage late_main = twenty_lanes(17).render(window(0, 10));
  EXPECT_EQ(late_main.height, 734u);
  for (int row = 0; row < 12; ++row)
    EXPECT_EQ(row_name(late_main, row), fmt::format("L{}{}", row, row < 10 ? " " : ""));
  EXPECT_EQ(read_text(late_main, omitted_left, 38 + 48 * 12 + 20, omitted.size(), kBrightText), omitted);
  EXPECT_EQ(row_name(late_main, 13), "L17");
  EXPECT_EQ(read_text(late_main, 11, 38 + 48 * 13 + 25, 14, kDimText), "VIDEO #18 MAIN");
  EXPECT_FOOTER(late_main, "SCHEMATIC | 0S-10S | 20 LANES | 0 CLIPS | 0 MARKERS");

  const RgbaImage early_main = twenty_lanes(5).render(window(0, 10));
  EXPECT_EQ(early_main.height, 734u);
  EXPECT_EQ(row_name(early_main, 12), "L12");
  EXPECT_EQ(read_text(early_main, omitted_left, 38 + 48 * 13 + 20, omitted.size(), kBrightText), omitted);
}

TEST(TimelineMapClips, BoxesLabelsAndSpans) {
  // 662 pixels wide and 512 seconds: one pixel a second from x 142.
  MapFixture f;
  f.add_track(1, TrackKind::Video, "V", true);
  struct Case {
    std::int64_t start, duration, left, width;
    bool label, span;
    const char* why;
  };
  const Case cases[] = {
      {10, 8, 152, 8, false, false, "under 9 pixels: no label"},
      {30, 14, 172, 14, true, false, "a label box of one cell shows a dot"},
      {50, 73, 192, 73, true, false, "under 74 pixels: no span"},
      {130, 74, 272, 74, true, true, "74 pixels: a span"},
      {400, 200, 542, 112, true, true, "cut at the window's end"},
  };
  for (const Case& c : cases) f.add_generated(1, Generator::SolidColor{}, c.start, c.duration);
  const RgbaImage image = f.render(window(0, 512, 662));
  const int y = 38;
  for (const Case& c : cases) {
    EXPECT_EQ(pixel_at(image, c.left - 1, y + 6), kLaneEven) << c.why;
    EXPECT_EQ(pixel_at(image, c.left, y + 6), kVideo) << c.why;
    EXPECT_EQ(pixel_at(image, c.left + c.width - 1, y + 41), kVideo) << c.why;
    if (c.left + c.width < 654) {
      EXPECT_EQ(pixel_at(image, c.left + c.width, y + 6), kLaneEven) << c.why;
    }
    EXPECT_EQ(count_pixels(image, c.left, y + 11, c.left + c.width, y + 20, kClipText) > 0, c.label) << c.why;
    EXPECT_EQ(count_pixels(image, c.left, y + 26, c.left + c.width, y + 35, kClipText) > 0, c.span) << c.why;
  }
  EXPECT_EQ(read_text(image, 276, y + 11, 7, kClipText), "#4 SOLI");
  EXPECT_EQ(read_text(image, 276, y + 26, 9, kClipText), "2:10-3:24");

  // The same clips seen from 20 s: the first is gone, the second starts at the edge.
  MapFixture late;
  late.add_track(1, TrackKind::Video, "V", true);
  late.add_generated(1, Generator::SolidColor{}, 10, 8);
  late.add_generated(1, Generator::SolidColor{}, 15, 100);
  const RgbaImage shifted = late.render(window(20, 532, 662));
  EXPECT_EQ(pixel_at(shifted, 142, y + 6), kVideo);
  EXPECT_EQ(pixel_at(shifted, 237, y + 6), kLaneEven);
  EXPECT_EQ(read_text(shifted, 146, y + 26, 8, kClipText), "15S-1:55") << "the span is the clip's whole span";
  EXPECT_FOOTER(shifted, "SCHEMATIC | 20S-8:52 | 1 LANES | 1 CLIPS | 0 MARKERS");
}

TEST(TimelineMapClips, TinyAndOutsideClips) {
  MapFixture f(30);
  f.add_track(1, TrackKind::Audio, "A");
  f.add_generated(1, Generator::Effect{}, 3000, 1);    // one frame at 100 s
  f.add_generated(1, Generator::Effect{}, 200000, 30);  // after the window
  f.add_generated(1, Generator::Effect{}, 500, 0);      // empty
  const RgbaImage image = f.render(window(0, 3600));
  EXPECT_FOOTER(image, "SCHEMATIC | 0S-60:00 | 1 LANES | 1 CLIPS | 0 MARKERS");
  const int x = 142 + static_cast<int>(std::floor(100.0 / 3600 * 874));
  EXPECT_EQ(pixel_at(image, x, 38 + 20), 0xFF4698C9u) << "one pixel wide at least";
}

TEST(TimelineMapClips, ContentLabels) {
  // 662 wide over 8 s: 64 pixels a second, each 2-second clip 128 pixels.
  MapFixture f;
  f.add_track(1, TrackKind::Video, "my track \xc3\xa9", true);
  f.add_track(2, TrackKind::Text, "T2");
  f.add_media(1, "/media/Clip.mp4");
  f.add_media(2, "/media/folder/");
  f.add_media(3, "/media/..");
  const std::uint64_t media = f.add_media_clip(1, 1, 0, 2);
  const std::uint64_t missing = f.add_media_clip(1, 9, 2, 2);
  const std::uint64_t folder = f.add_media_clip(1, 2, 4, 2);
  const std::uint64_t dots = f.add_media_clip(1, 3, 6, 2);
  const std::uint64_t text = f.add_generated(2, Generator::Text{"Hi\tthere", {}}, 0, 2);
  const std::uint64_t lottie = f.add_generated(2, Generator::Lottie{"a.json", 10, 10}, 2, 2);
  const std::uint64_t adjust = f.add_generated(2, Generator::Adjustment{}, 4, 2);
  const std::uint64_t sticker = f.add_generated(2, Generator::Sticker{"heart"}, 6, 2);
  const RgbaImage image = f.render(window(0, 8, 662));

  const auto label = [&](int row, int slot, const std::string& expected) {
    return read_text(image, 142 + 128 * slot + 4, 38 + 48 * row + 11, expected.size(), kClipText);
  };
  struct Case {
    int row, slot;
    std::string expected;
  };
  const Case cases[] = {
      {1, 0, fmt::format("#{} TEXT \"HI\\TTHERE\"", text)},
      {1, 1, fmt::format("#{} LOTTIE", lottie)},
      {1, 2, fmt::format("#{} ADJUSTMENT", adjust)},
      {1, 3, fmt::format("#{} STICKER", sticker)},
      {0, 0, fmt::format("#{} CLIP.MP4", media)},
      {0, 1, fmt::format("#{} MISSING MEDIA", missing)},
      {0, 2, fmt::format("#{} MISSING MEDIA", folder)},
      {0, 3, fmt::format("#{} MISSING MEDIA", dots)},
  };
  for (const Case& c : cases) EXPECT_EQ(label(c.row, c.slot, c.expected), c.expected);

  EXPECT_EQ(read_text(image, 11, 38 + 8, 10, kBrightText), "MY TRACK ?");
  EXPECT_EQ(read_text(image, 11, 38 + 25, 13, kDimText), "VIDEO #1 MAIN");
  EXPECT_EQ(read_text(image, 11, 38 + 48 + 25, 7, kDimText), "TEXT #2");
}

TEST(TimelineMapMarkers, LinesFlagsAndAlternatingLabels) {
  MapFixture f;
  f.add_track(1, TrackKind::Video, "V", true);
  f.add_marker(5, 1, "a\nb", MarkerColor::Red);
  f.add_marker(6, 3, "two", MarkerColor::Teal);
  f.add_marker(7, 5, "three", MarkerColor::Green);
  f.add_marker(8, 9, "outside", MarkerColor::Blue);
  const RgbaImage image = f.render(window(0, 8, 662));
  constexpr std::uint32_t red = 0xFF5A5AF5, teal = 0xFFC7E500, green = 0xFF5ED86F, blue = 0xFFF59E4A;

  EXPECT_EQ(read_text(image, 206 + 3, 18, 8, red), "M#5 A\\NB");
  EXPECT_EQ(read_text(image, 334 + 3, 27, 7, teal), "M#6 TWO");
  EXPECT_EQ(read_text(image, 462 + 3, 18, 9, green), "M#7 THREE");
  EXPECT_EQ(count_pixels(image, 0, 0, 662, 110, blue), 0);
  for (int y : {36, 60, 85}) EXPECT_EQ(pixel_at(image, 206, y), red) << y;
  EXPECT_EQ(pixel_at(image, 206, 86), 0xFF544742u) << "the footer line crosses the marker line";
  EXPECT_EQ(count_pixels(image, 204, 32, 209, 36, red), 20) << "the flag";
  EXPECT_FOOTER(image, "SCHEMATIC | 0S-8S | 1 LANES | 0 CLIPS | 4 MARKERS");
}

TEST(TimelineMapPlayhead, DrawnOnlyInsideTheWindow) {
  MapFixture f;
  f.add_track(1, TrackKind::Video, "V", true);
  const RgbaImage none = f.render(window(0, 8, 662));
  EXPECT_EQ(f.render(window(0, 8, 662, 9)), none);
  EXPECT_EQ(f.render(window(2, 8, 662, 1)), f.render(window(2, 8, 662)));

  const RgbaImage drawn = f.render(window(0, 8, 662, 2));
  const int x = 142 + 128;
  for (int y : {37, 60, 85}) {
    EXPECT_EQ(pixel_at(drawn, x, y), kPlayhead) << y;
    EXPECT_EQ(pixel_at(drawn, x + 1, y), kPlayhead) << y;
  }
  EXPECT_EQ(count_pixels(drawn, x - 2, 30, x + 6, 36, kPlayhead), 3 + 4 + 5 + 6 + 7 + 8);
  EXPECT_EQ(pixel_at(drawn, x, 86), 0xFF544742u) << "the footer line is drawn over the bar's end";
}

// ---- golden images ----

// Under MORVANE_SOURCE_ROOT (set when ctest runs the tests), else beside
// this source file as the compiler named it.
std::filesystem::path golden_path(const std::string& name) {
  const char* root = std::getenv("MORVANE_SOURCE_ROOT");
  const std::filesystem::path folder = root != nullptr
                                           ? std::filesystem::path(root) / "tests" / "desktop" / "timeline"
                                           : std::filesystem::path(__FILE__).parent_path();
  return folder / "golden" / (name + ".png");
}

// Compares with the stored PNG pixel for pixel; MORVANE_UPDATE_GOLDEN=1
// rewrites the file instead.
void expect_golden(const RgbaImage& image, const std::string& name) {
  const std::filesystem::path path = golden_path(name);
  if (std::getenv("MORVANE_UPDATE_GOLDEN") != nullptr) {
    auto bytes = render::encode_png(image);
    ASSERT_TRUE(bytes.has_value());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    ASSERT_TRUE(out.good()) << path;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in.good()) << "missing golden image " << path;
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto stored = render::decode_png_bounded(bytes);
  ASSERT_TRUE(stored.has_value()) << path;
  EXPECT_EQ(stored->width, image.width) << name;
  EXPECT_EQ(stored->height, image.height) << name;
  EXPECT_TRUE(stored->pixels == image.pixels) << name << " differs from " << path;
}

TEST(TimelineMapGolden, MixedLanes) {
  MapFixture f(30);
  f.add_media(1, "/footage/Beach Day.mov");
  f.add_media(2, "/footage/song.wav");
  f.add_track(40, TrackKind::Text, "Titles");
  f.add_track(30, TrackKind::Effect, "Looks");
  f.add_track(20, TrackKind::Video, "Main", true);
  f.add_track(10, TrackKind::Audio, "Music");
  f.add_generated(40, Generator::Text{"Hello\nworld", {}}, 30, 90);
  f.add_generated(40, Generator::Text{"Bye", {}}, 250, 60);
  f.add_generated(30, Generator::Effect{}, 60, 120);
  f.add_media_clip(20, 1, 0, 150);
  f.add_media_clip(20, 7, 150, 60);
  f.add_generated(20, Generator::SolidColor{}, 210, 90);
  f.add_generated(20, Generator::SolidColor{}, 300, 4);
  f.add_media_clip(10, 2, 0, 330);
  f.add_marker(1, 45, "Intro", MarkerColor::Teal);
  f.add_marker(2, 150, "Cut\there", MarkerColor::Orange);
  f.add_marker(3, 240, "Outro", MarkerColor::Pink);
  expect_golden(f.render(window(0, 12, 640, 4.5)), "timeline_map_mixed");
}

TEST(TimelineMapGolden, OmittedRow) {
  MapFixture f;
  for (std::uint64_t i = 0; i < 16; ++i) {
    const bool main = i == 15;
    f.add_track(i + 1, main ? TrackKind::Video : TrackKind::Sticker, "Lane " + std::to_string(i), main);
    f.add_generated(i + 1, main ? Generator{Generator::SolidColor{}} : Generator{Generator::Sticker{"star"}},
                    static_cast<std::int64_t>(i), 3);
  }
  f.add_marker(1, 4, "Beat", MarkerColor::Yellow);
  expect_golden(f.render(window(0, std::nullopt, 480, 7)), "timeline_map_omitted");
}

TEST(TimelineMapGolden, NarrowMap) {
  MapFixture f(25);
  f.add_track(2, TrackKind::Adjustment, "Grade");
  f.add_track(1, TrackKind::Video, "Main", true);
  f.add_generated(2, Generator::Adjustment{}, 25, 100);
  f.add_generated(1, Generator::Shape{}, 0, 250);
  f.add_marker(1, 75, "Mid", MarkerColor::Purple);
  expect_golden(f.render(window(0, std::nullopt, 100, 6)), "timeline_map_narrow");
}

}  // namespace
}  // namespace morvane::desktop
