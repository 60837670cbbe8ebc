#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "models/media.hpp"
#include "tests/models/record_support.hpp"

namespace morvane::models {
namespace {

using testing::parse_json;
using testing::to_json_text;

std::string to_json_text_of_pool(const MediaPool& pool) {
  json::Writer w;
  write_media_pool(w, pool);
  return *std::move(w).finish();
}

MediaSource sample_media(std::uint64_t id) {
  return MediaSource{MediaId{id}, "/media/clip.mp4", 1920, 1080, {30, 1}, {300, {30, 1}}, true, false};
}

TEST(MediaSourceJson, IsImageLeftOutWhenFalse) {
  const std::string text = to_json_text(sample_media(3));
  EXPECT_EQ(text.find("is_image"), std::string::npos);
  MediaSource image = sample_media(4);
  image.is_image = true;
  EXPECT_NE(to_json_text(image).find("\"is_image\": true"), std::string::npos);
  EXPECT_EQ(testing::round_trip(image, MediaSource::from_json), image);
  EXPECT_EQ(testing::round_trip(sample_media(3), MediaSource::from_json), sample_media(3));
}

TEST(MediaSourceJson, ReadErrorsAndArrayForm) {
  auto no_audio = MediaSource::from_json(parse_json(
      R"({"id":1,"path":"a","width":1,"height":1,"frame_rate":{"num":1,"den":1},"duration":{"value":1,"rate":{"num":1,"den":1}}})"));
  ASSERT_FALSE(no_audio);
  EXPECT_EQ(no_audio.error().message(), "missing field `has_audio`");

  auto seq = MediaSource::from_json(parse_json(R"([9,"a.png",2,3,[25,1],[1,[25,1]],false])"));
  ASSERT_TRUE(seq) << seq.error().message();
  EXPECT_EQ(seq->id, MediaId{9});
  EXPECT_FALSE(seq->is_image);

  auto short_seq = MediaSource::from_json(parse_json(R"([9,"a.png"])"));
  ASSERT_FALSE(short_seq);
  EXPECT_EQ(short_seq.error().message(), "invalid length 2, expected struct MediaSource with 8 elements");
}

TEST(MediaPoolJson, PairsSortedLaterPairWinsCounterRaised) {
  MediaPool pool;
  for (std::uint64_t id : {7u, 2u, 5u}) pool.emplace(MediaId{id}, sample_media(id));
  const std::string text = to_json_text_of_pool(pool);
  EXPECT_LT(text.find("\"id\": 2"), text.find("\"id\": 5"));
  EXPECT_LT(text.find("\"id\": 5"), text.find("\"id\": 7"));

  json::Value doubled = json::Value::array();
  MediaSource first = sample_media(900);
  MediaSource second = sample_media(900);
  second.width = 640;
  for (const MediaSource& m : {first, second}) {
    json::Value pair = json::Value::array();
    pair.push_back(900);
    pair.push_back(parse_json(to_json_text(m)));
    doubled.push_back(pair);
  }
  auto read = media_pool_from_json(doubled);
  ASSERT_TRUE(read) << read.error().message();
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ(read->at(MediaId{900}).width, 640u);
  EXPECT_GE(media_id_counter.peek(), 901u);

  auto object = media_pool_from_json(parse_json("{}"));
  ASSERT_FALSE(object);
  EXPECT_EQ(object.error().message(), "invalid type: map, expected a sequence");
}

TEST(MediaPool, RemoveEntry) {
  MediaPool pool{{MediaId{1}, sample_media(1)}};
  EXPECT_FALSE(remove_media_entry(pool, MediaId{2}));
  auto removed = remove_media_entry(pool, MediaId{1});
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->id, MediaId{1});
  EXPECT_TRUE(pool.empty());
}

TEST(ProjectMetadataJson, KeysLeftOutWhenEmpty) {
  EXPECT_EQ(to_json_text(ProjectMetadata{}), "{}");
  ProjectMetadata rules{"", std::nullopt, "be brief"};
  EXPECT_EQ(to_json_text(rules), "{\n  \"agent_rules\": \"be brief\"\n}");
  auto empty = ProjectMetadata::from_json(parse_json("{}"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, ProjectMetadata{});
  auto null_author = ProjectMetadata::from_json(parse_json(R"({"author":null})"));
  ASSERT_TRUE(null_author);
  EXPECT_FALSE(null_author->author);
  ProjectMetadata full{"d", "me", "r"};
  EXPECT_EQ(testing::round_trip(full, ProjectMetadata::from_json), full);
}

TEST(PathsEquivalent, SpellingsAndFiles) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / "morvane_paths_equivalent_test";
  fs::remove_all(dir);
  fs::create_directories(dir / "sub");
  std::ofstream(dir / "sub" / "a.mp4") << "x";

  struct Case {
    const char* why;
    fs::path a, b;
    bool want;
  };
  const Case cases[] = {
      {"repeated separators", "/x//y/z", "/x/y/z", true},
      {"trailing separator", "/x/y/", "/x/y", true},
      {"dot and dotdot resolve to one file", dir / "sub" / ".." / "sub" / "./a.mp4", dir / "sub" / "a.mp4", true},
      {"missing file, different spelling", dir / "sub" / ".." / "b.mp4", dir / "b.mp4", false},
      {"different existing files", dir / "sub" / "a.mp4", dir / "sub", false},
  };
  for (const Case& c : cases) EXPECT_EQ(paths_equivalent(c.a, c.b), c.want) << c.why;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace morvane::models
