// Templates: metadata defaults, the template file, slot order and filling.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "models/project_file.hpp"
#include "models/template.hpp"
#include "tests/models/json_support.hpp"
#include "tests/models/sample_projects.hpp"
#include "tests/models/scripted_file_ops.hpp"

namespace morvane::models {
namespace {

TemplateMeta named(std::string name) {
  TemplateMeta meta;
  meta.name = std::move(name);
  return meta;
}

using morvane::testing::Op;
using morvane::testing::read_file;
using morvane::testing::ScratchDir;
using morvane::testing::ScriptedOps;
using morvane::testing::write_file;
using testing::error_text;

// Three fill slots with orders 2, 1, 1 on clips 9, 7, 3, and one audio-only
// slot that never takes part.
Template three_slot_template() {
  Project p = Project::make("T", 24, 1);
  EXPECT_TRUE(p.insert_media(testing::video_media(1, "media/a.mp4", 480)));
  EXPECT_TRUE(p.insert_media(testing::audio_media(2, "media/music.wav", 480)));
  const TrackId video{50}, audio{51};
  EXPECT_TRUE(p.timeline.add_track(Track::make(video, TrackKind::Video, "v")));
  EXPECT_TRUE(p.timeline.add_track(Track::make(audio, TrackKind::Audio, "a")));
  auto slot = [](std::uint64_t id, std::int64_t start, std::uint32_t order, SlotMedia accepts) {
    Clip c = testing::media_clip(id, start, 48, {24, 1}, 1);
    c.replaceable = Replaceable{order, accepts, std::nullopt};
    return c;
  };
  EXPECT_TRUE(p.timeline.insert_clip(video, slot(9, 0, 2, SlotMedia::Any)));
  EXPECT_TRUE(p.timeline.insert_clip(video, slot(7, 48, 1, SlotMedia::VideoOnly)));
  EXPECT_TRUE(p.timeline.insert_clip(video, slot(3, 96, 1, SlotMedia::ImageOnly)));
  Clip music = testing::media_clip(4, 0, 48, {24, 1}, 2);
  music.replaceable = Replaceable{0, SlotMedia::AudioOnly, std::nullopt};
  EXPECT_TRUE(p.timeline.insert_clip(audio, std::move(music)));
  return Template::from_project(std::move(p), named("Trip"));
}

std::vector<std::uint64_t> slot_ids(const Template& t) {
  std::vector<std::uint64_t> ids;
  for (const Clip& c : t.replaceable_slots()) ids.push_back(c.id.value);
  return ids;
}

SlotPick pick(MediaSource media, std::optional<RationalTime> start = std::nullopt) { return SlotPick{start, media}; }

TEST(TemplateMeta, DefaultsAndWrittenKeys) {
  auto meta = testing::read_json(R"({"name": "Only"})", TemplateMeta::from_json);
  ASSERT_TRUE(meta);
  EXPECT_EQ(*meta, named("Only"));
  EXPECT_EQ(testing::to_json(*meta), "{\n  \"name\": \"Only\",\n  \"category\": \"trending\"\n}");
  auto array = testing::read_json(R"(["A", null, "vlog", ["x"], [5, [24, 1]]])", TemplateMeta::from_json);
  ASSERT_TRUE(array);
  EXPECT_EQ(array->category, TemplateCategory::Vlog);
  EXPECT_EQ(array->cover, (RationalTime{5, {24, 1}}));
  EXPECT_EQ(error_text(testing::read_json(R"({"name": "x", "category": "Travel"})", TemplateMeta::from_json)),
            "unknown variant `Travel`, expected one of `trending`, `travel`, `lifestyle`, `birthday`, `wedding`, "
            "`slideshow`, `vlog`, `gaming`, `business`, `education`, `other`");
}

TEST(Template, SlotsComeInOrderThenIdAndSkipAudioOnly) {
  EXPECT_EQ(slot_ids(three_slot_template()), (std::vector<std::uint64_t>{3, 7, 9}));
}

TEST(Template, FileRoundTripHeaderAndIdCounter) {
  ScratchDir dir;
  Template t = three_slot_template();
  t.schema = ProjectSchema{1, "morvane.template", {}};
  t.id = 40;
  ASSERT_TRUE(t.to_json(dir / "t.morvanet"));
  const std::string text = read_file(dir / "t.morvanet").value();
  EXPECT_TRUE(text.starts_with("{\n  \"schema\": {\n    \"version\": 2,\n    \"kind\": \"morvane.template\"\n  },\n"));
  EXPECT_TRUE(text.ends_with("}\n"));

  auto back = load_template(dir / "t.morvanet");
  ASSERT_TRUE(back) << error_text(back);
  EXPECT_EQ(back->schema, Template::current_schema());
  EXPECT_EQ(back->meta, t.meta);
  EXPECT_EQ(back->project, t.project);
  EXPECT_GE(template_id_counter.peek(), 41u);
  EXPECT_GE(Template::from_project(Project{}, {}).id, 41u);
}

TEST(Template, LoadRefusesOtherKindsVersionsAndBareHeaders) {
  ScratchDir dir;
  ASSERT_TRUE(testing::sample_project().save(dir / "p.morvane"));
  EXPECT_EQ(error_text(load_template(dir / "p.morvane")),
            "unsupported project schema (found ProjectSchema { version: 2, kind: \"morvane.project\", extensions: [] "
            "}, expected ProjectSchema { version: 2, kind: \"morvane.template\", extensions: [] })");

  const std::string project_text = read_file(dir / "p.morvane").value();
  auto with_header = [&](const std::string& header) {
    return "{\"schema\": " + header + ", \"id\": 1, \"meta\": {\"name\": \"n\"}, \"project\": " + project_text + "}";
  };
  EXPECT_TRUE(template_from_text(with_header(R"({"version": 1, "kind": "morvane.template"})")));
  EXPECT_TRUE(error_text(template_from_text(with_header(R"({"version": 3, "kind": "morvane.template"})")))
                  .starts_with("unsupported project schema (found ProjectSchema { version: 3"));
  // The header step accepts a bare number (as a project header), the record
  // reader of the template's schema does not.
  EXPECT_TRUE(error_text(template_from_text(with_header("2")))
                  .starts_with("unsupported project schema (found ProjectSchema { version: 2, kind: "
                               "\"morvane.project\""));
  EXPECT_EQ(error_text(template_from_text(R"({"meta": {}})")), "invalid project file: missing schema");
}

TEST(Template, TemplateFileIsWrittenAtomically) {
  ScratchDir dir;
  write_file(dir / "t.morvanet", "previous");
  ScriptedOps ops;
  ops.fail(Op::Rename, 0);
  ops.fail(Op::Rename, 1);
  EXPECT_FALSE(three_slot_template().to_json(dir / "t.morvanet", ops));
  EXPECT_EQ(read_file(dir / "t.morvanet"), "previous");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"t.morvanet"})) << "no temporary or backup is left";
}

TEST(Template, FillingPicksInSlotOrder) {
  const Template t = three_slot_template();
  const MediaSource ntsc = testing::video_media(60, "/m/ntsc.mp4", 1000, {30000, 1001});
  const MediaSource still = testing::image_media(61, "/m/still.png");
  auto filled = t.fill_slots({pick(still), pick(ntsc, RationalTime{1, {1, 1}})});
  ASSERT_TRUE(filled) << error_text(filled);
  EXPECT_NE(filled->id, t.project.id);
  EXPECT_EQ(filled->media_pool.size(), 4u) << "the template's own entries stay";

  const auto* first = filled->clip(ClipId{3})->content.get_if<ClipSource::Media>();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->media, MediaId{61});
  EXPECT_EQ(first->source.duration.value, 48) << "an image at 24/1 covers 48 timeline ticks";

  // 48 ticks at 24/1 need ceil(48 * 30000 / (24 * 1001)) = 60 ticks at 30000/1001,
  // from the start of one second (30 ticks, rounded from 29.97).
  const auto* second = filled->clip(ClipId{7})->content.get_if<ClipSource::Media>();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->source, (TimeRange{RationalTime{30, {30000, 1001}}, RationalTime{60, {30000, 1001}}}));
  EXPECT_EQ(filled->clip(ClipId{7})->timeline, t.project.clip(ClipId{7})->timeline);
  EXPECT_EQ(*filled->clip(ClipId{9}), *t.project.clip(ClipId{9})) << "the third slot keeps its media";
}

TEST(Template, FillingRefusals) {
  const MediaSource video = testing::video_media(70, "/m/v.mp4", 480);
  const MediaSource short_video = testing::video_media(71, "/m/short.mp4", 40);
  const MediaSource still = testing::image_media(72, "/m/s.png");
  const MediaSource music = testing::audio_media(73, "/m/a.wav", 480);
  struct Case {
    std::vector<SlotPick> picks;
    void (*edit)(Template&);
    const char* error;
  };
  const Case cases[] = {
      {{pick(still), pick(video), pick(video), pick(video)}, nullptr,
       "4 picks supplied for a template with 3 fill slots"},
      {{pick(video)}, nullptr, "template slot ClipId#3 accepts ImageOnly but Video media was supplied"},
      {{pick(still), pick(still)}, nullptr, "template slot ClipId#7 accepts VideoOnly but Image media was supplied"},
      {{pick(still), pick(video), pick(music)}, nullptr,
       "template slot ClipId#9 accepts Any but Audio media was supplied"},
      {{pick(still), pick(short_video)}, nullptr,
       "media supplied for template slot ClipId#7 cannot cover its locked duration"},
      {{pick(still), pick(video, RationalTime{-1, {24, 1}})}, nullptr,
       "media supplied for template slot ClipId#7 cannot cover its locked duration"},
      {{pick(still), pick(video)}, [](Template& t) { t.project.timeline.clip(ClipId{7})->reversed = true; },
       "template slot ClipId#7 is speed-ramped or reversed; filling it is not supported"},
      {{pick(still), pick(video)},
       [](Template& t) { t.project.timeline.clip(ClipId{7})->speed_curve = Param<float>::constant(0.5f); },
       "template slot ClipId#7 is speed-ramped or reversed; filling it is not supported"},
      {{pick(still), pick(video)},
       [](Template& t) { t.project.timeline.clip(ClipId{7})->speed = Rational{11, 1}; },
       "media supplied for template slot ClipId#7 cannot cover its locked duration"},
      {{pick(still), pick(video)}, [](Template& t) { t.project.timeline.clip(ClipId{7})->freeze_frame = true; },
       "invalid parameter: cannot replace the media of a freeze-frame clip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Template t = three_slot_template();
    if (c.edit) c.edit(t);
    const Template before = t;
    EXPECT_EQ(error_text(t.fill_slots(c.picks)), c.error);
    EXPECT_EQ(t, before);
  }
}

TEST(ReplaceClipMedia, ChecksInOrderAndKeepsTheClip) {
  Project p = testing::sample_project(400);
  const Clip before = *p.clip(ClipId{420});
  struct Case {
    ClipId clip;
    MediaId media;
    TimeRange range;
    const char* error;
  };
  const Rational r24{24, 1};
  const Case cases[] = {
      {ClipId{499}, MediaId{401}, testing::range(0, 10), "unknown clip: ClipId#499"},
      {ClipId{420}, MediaId{498}, testing::range(0, 10), "unknown media: MediaId#498"},
      {ClipId{420}, MediaId{401}, testing::range(0, 10, {25, 1}), nullptr},
      {ClipId{420}, MediaId{401}, testing::range(0, 0, r24), nullptr},
      {ClipId{420}, MediaId{401}, testing::range(235, 10, r24), nullptr},
      {ClipId{422}, MediaId{401}, testing::range(0, 10, r24), nullptr},
  };
  for (const Case& c : cases) {
    auto result = p.replace_clip_media(c.clip, c.media, c.range);
    EXPECT_FALSE(result);
    if (c.error) {
      EXPECT_EQ(error_text(result), c.error);
    }
  }
  EXPECT_EQ(*p.clip(ClipId{420}), before) << "failed replacements change nothing";

  ASSERT_TRUE(p.replace_clip_media(ClipId{421}, MediaId{401}, testing::range(100, 24)));
  const Clip& after = *p.clip(ClipId{421});
  EXPECT_EQ(after.content, (ClipSource{ClipSource::Media{MediaId{401}, testing::range(100, 24)}}));
  EXPECT_EQ(after.adjust.brightness, 0.25f) << "other fields stay";
}

}  // namespace
}  // namespace morvane::models
