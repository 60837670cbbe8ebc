#include <gtest/gtest.h>

#include <fmt/format.h>

#include "models/schema.hpp"

namespace morvane::models {
namespace {

json::Result<ProjectSchema> read_schema(std::string_view text) {
  auto tree = json::parse(text);
  if (!tree) return std::unexpected(tree.error());
  return ProjectSchema::from_json(*tree);
}

std::string written(const ProjectSchema& schema) {
  json::Writer w;
  schema.write_json(w);
  return std::move(w).finish().value();
}

TEST(ProjectSchema, TwoFormsOfTheHeader) {
  struct Case {
    const char* text;
    const char* result;  // debug form or the error
  };
  const Case cases[] = {
      {"1", "ProjectSchema { version: 1, kind: \"morvane.project\", extensions: [] }"},
      {"4294967295", "ProjectSchema { version: 4294967295, kind: \"morvane.project\", extensions: [] }"},
      {"4294967296", "data did not match any variant of untagged enum Repr"},
      {"-1", "data did not match any variant of untagged enum Repr"},
      {"2.0", "data did not match any variant of untagged enum Repr"},
      {R"({"version": 2, "kind": "morvane.template"})",
       "ProjectSchema { version: 2, kind: \"morvane.template\", extensions: [] }"},
      {R"({"version": 2, "kind": "morvane.project", "extensions": ["x", "y"]})",
       "ProjectSchema { version: 2, kind: \"morvane.project\", extensions: [\"x\", \"y\"] }"},
      {R"([2, "morvane.project"])", "ProjectSchema { version: 2, kind: \"morvane.project\", extensions: [] }"},
      {R"({"version": 2})", "data did not match any variant of untagged enum Repr"},
      {R"({"version": 2, "kind": "morvane.project", "extensions": null})",
       "data did not match any variant of untagged enum Repr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = read_schema(c.text);
    EXPECT_EQ(r ? r->debug_string() : r.error().message(), c.result);
  }
}

TEST(ProjectSchema, RecordFormAloneNamesTheRecord) {
  const json::Value no_kind = json::parse(R"({"version": 2})").value();
  EXPECT_EQ(ProjectSchema::record_from_json(no_kind).error().message(), "missing field `kind`");
  const json::Value bare = json::parse("2").value();
  EXPECT_EQ(ProjectSchema::record_from_json(bare).error().message(),
            "invalid type: integer `2`, expected struct ProjectSchema");
}

TEST(ProjectSchema, CurrentAndWrittenForm) {
  EXPECT_EQ(ProjectSchema::current().debug_string(),
            "ProjectSchema { version: 2, kind: \"morvane.project\", extensions: [] }");
  EXPECT_EQ((ProjectSchema{3, "a\"b", {"x\ny"}}).debug_string(),
            "ProjectSchema { version: 3, kind: \"a\\\"b\", extensions: [\"x\\ny\"] }");
  // Read without extensions, written back without the key.
  EXPECT_EQ(written(read_schema(R"({"kind": "morvane.project", "version": 2})").value()),
            "{\n  \"version\": 2,\n  \"kind\": \"morvane.project\"\n}");
  EXPECT_EQ(written({1, "morvane.project", {"a"}}),
            "{\n  \"version\": 1,\n  \"kind\": \"morvane.project\",\n  \"extensions\": [\n    \"a\"\n  ]\n}");
}

TEST(KindEnums, TrackKindJson) {
  struct Case {
    const char* text;
    const char* result;
  };
  const Case cases[] = {
      {"\"Video\"", "Video"},
      {"{\"Video\": null}", "Video"},
      {"\"Adjustment\"", "Adjustment"},
      {"\"video\"",
       "unknown variant `video`, expected one of `Video`, `Audio`, `Text`, `Sticker`, `Effect`, `Filter`, "
       "`Adjustment`"},
      {"{\"Audio\": 1}", "invalid type: integer `1`, expected unit"},
      {"{}", "invalid value: map, expected map with a single key"},
      {"0", "invalid type: integer `0`, expected string or map"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const json::Value node = json::parse(c.text).value();
    auto r = track_kind_from_json(node);
    EXPECT_EQ(r ? std::string(to_string(*r)) : r.error().message(), c.result);
  }
  for (std::size_t i = 0; i < track_kind_names.size(); ++i) {
    json::Writer w;
    write_json(w, static_cast<TrackKind>(i));
    EXPECT_EQ(std::move(w).finish().value(), fmt::format("\"{}\"", track_kind_names[i]));
  }
}

TEST(KindEnums, SlotMediaAndMediaKind) {
  struct Case {
    const char* json;
    SlotMedia media;
    const char* display;
  };
  const Case cases[] = {{"\"any\"", SlotMedia::Any, "Any"},
                        {"\"video_only\"", SlotMedia::VideoOnly, "VideoOnly"},
                        {"\"image_only\"", SlotMedia::ImageOnly, "ImageOnly"},
                        {"\"audio_only\"", SlotMedia::AudioOnly, "AudioOnly"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const json::Value node = json::parse(c.json).value();
    EXPECT_EQ(slot_media_from_json(node).value(), c.media);
    EXPECT_EQ(to_string(c.media), c.display);
    json::Writer w;
    write_json(w, c.media);
    EXPECT_EQ(std::move(w).finish().value(), c.json);
  }
  const json::Value display_name = json::parse("\"AudioOnly\"").value();
  EXPECT_EQ(slot_media_from_json(display_name).error().message(),
            "unknown variant `AudioOnly`, expected one of `any`, `video_only`, `image_only`, `audio_only`");
  EXPECT_EQ(to_string(MediaKind::Video), "Video");
  EXPECT_EQ(to_string(MediaKind::Audio), "Audio");
  EXPECT_EQ(to_string(MediaKind::Image), "Image");
}

}  // namespace
}  // namespace morvane::models
