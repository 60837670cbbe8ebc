// Loading and saving whole project files: the saved layout, round trips of
// the fixture files, legacy layouts, header checks, structural checks and
// saving through Project::save.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "models/project.hpp"
#include "models/project_file.hpp"
#include "models/template.hpp"
#include "tests/models/json_support.hpp"
#include "tests/models/sample_projects.hpp"
#include "tests/models/scripted_file_ops.hpp"

namespace morvane::models {
namespace {

using morvane::testing::Op;
using morvane::testing::read_file;
using morvane::testing::ScratchDir;
using morvane::testing::ScriptedOps;
using morvane::testing::write_file;
using testing::error_text;
using testing::sample_project;

const std::filesystem::path kFixtures = MORVANE_MODEL_FIXTURES;
const std::filesystem::path kProjectCorpus = MORVANE_PROJECT_CORPUS;

std::vector<std::filesystem::path> files_in(const std::filesystem::path& dir, std::string_view extension) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().extension() == extension) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::filesystem::path> fixture_files() { return files_in(kFixtures, ".morvane"); }

TEST(ProjectSave, LayoutBeginsWithTheHeaderAndEndsWithOneLineFeed) {
  ScratchDir dir;
  Project p = sample_project();
  p.schema = ProjectSchema{1, "", {}};
  ASSERT_TRUE(p.save(dir / "p.morvane"));
  const std::string text = read_file(dir / "p.morvane").value();
  EXPECT_TRUE(text.starts_with("{\n  \"schema\": {\n    \"version\": 2,\n    \"kind\": \"morvane.project\"\n  },\n"
                               "  \"id\": "))
      << text.substr(0, 120);
  EXPECT_TRUE(text.ends_with("\n}\n"));
  EXPECT_EQ(p.schema, (ProjectSchema{1, "", {}})) << "the project itself is not changed";

  auto back = load_project(dir / "p.morvane");
  ASSERT_TRUE(back) << error_text(back);
  Project expected = p;
  expected.schema = ProjectSchema::current();
  EXPECT_EQ(*back, expected);
}

TEST(ProjectSave, EveryFixtureLoadsAndSavesByteForByte) {
  const auto files = fixture_files();
  ASSERT_GE(files.size(), 2u);
  ScratchDir dir;
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    auto project = load_project(file);
    ASSERT_TRUE(project) << error_text(project);
    ASSERT_TRUE(project->save(dir / "copy.morvane"));
    EXPECT_EQ(read_file(dir / "copy.morvane"), read_file(file));
  }
}

// Whatever loads settles on its first save: saving what that save loads
// back gives the same bytes (the fixtures, and the fuzzing seeds that load).
TEST(ProjectSave, EveryFixtureIsStableUnderLoadSaveLoadSave) {
  std::vector<std::filesystem::path> files = fixture_files();
  for (const auto& seed : files_in(kProjectCorpus, ".json")) files.push_back(seed);
  ScratchDir dir;
  int loaded = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    auto first = load_project(file);
    if (!first) {
      EXPECT_EQ(file.parent_path(), kProjectCorpus) << "a fixture fails to load: " << error_text(first);
      continue;
    }
    ++loaded;
    ASSERT_TRUE(first->save(dir / "first.morvane"));
    auto second = load_project(dir / "first.morvane");
    ASSERT_TRUE(second) << error_text(second);
    ASSERT_TRUE(second->save(dir / "second.morvane"));
    EXPECT_EQ(read_file(dir / "second.morvane"), read_file(dir / "first.morvane"));
    EXPECT_EQ(second->timeline.main_track(), first->timeline.main_track());
  }
  EXPECT_GE(loaded, 4);
}

// Found by fuzzing: a lane listed twice in the order lost its main flag one
// save later. Such an order is refused outright.
TEST(ProjectLoad, RefusesTheDuplicateOrderReproducer) {
  auto p = load_project(kProjectCorpus / "duplicate_order.json");
  EXPECT_EQ(error_text(p), "invalid project file: timeline order names TrackId#110 twice");
}

TEST(ProjectLoad, LegacyLayoutsAndHeaderChecks) {
  const std::string body = R"("id": 9, "name": "n", "metadata": {}, "media": [],
      "timeline": {"frame_rate": [24, 1], "tracks": [], "order": [], "clip_index": []})";
  struct Case {
    std::string text;
    std::string result;  // the schema read, or the error
    const char* why;
  };
  const Case cases[] = {
      {"{\"schema\": {\"version\": 2, \"kind\": \"morvane.project\"}, " + body + "}", "2 morvane.project", "current"},
      {"{\"schema\": 2, " + body + "}", "2 morvane.project", "bare version number"},
      {"{\"schema_version\": 1, " + body + "}", "1 morvane.project", "legacy key"},
      {"{\"schema\": {\"version\": 1, \"kind\": \"\"}, " + body + "}", "1 ", "empty kind is checked as a project"},
      {"{\"version\": 1, \"project\": {" + body + "}}", "1 morvane.project", "envelope without an inner header"},
      {"{\"version\": 2, \"project\": {\"schema\": {\"version\": 0, \"kind\": \"morvane.project\"}, " + body + "}}",
       "2 morvane.project", "envelope stamps an inner version 0"},
      {"{\"version\": 1.5, \"project\": {" + body + "}}", "invalid project file: missing schema",
       "fractional envelope version gives no header"},
      {"{\"version\": 1, \"schema\": 2, \"project\": {}}", "invalid project file: missing field `id`",
       "an envelope with a top-level header is read as a project"},
      {"[1, 2]", "invalid project file: missing schema", "top-level array"},
      {"{\"schema\": {\"version\": 3, \"kind\": \"morvane.project\"}, " + body + "}",
       "unsupported project schema (found ProjectSchema { version: 3, kind: \"morvane.project\", extensions: [] }, "
       "expected ProjectSchema { version: 2, kind: \"morvane.project\", extensions: [] })",
       "newer version"},
      {"{\"schema\": {\"version\": 2, \"kind\": \"Morvane.Project\"}, " + body + "}",
       "unsupported project schema (found ProjectSchema { version: 2, kind: \"Morvane.Project\", extensions: [] }, "
       "expected ProjectSchema { version: 2, kind: \"morvane.project\", extensions: [] })",
       "kind compared byte for byte"},
      {"{\"schema\": \"2\", " + body + "}",
       "invalid project file: invalid schema: data did not match any variant of untagged enum Repr", "string header"},
      {"{\"schema\": 2, " + body + "} x", "invalid project file: ",
       "trailing text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    auto p = project_from_text(c.text);
    const std::string got = p ? fmt::format("{} {}", p->schema.version, p->schema.kind) : p.error().message();
    EXPECT_TRUE(got.starts_with(c.result)) << got;
  }
}

TEST(ProjectLoad, PairKeysMustMatchTheirRecordsAndAClipSitsOnOneTrack) {
  const Project sample = sample_project(200);
  json::Writer w;
  sample.write_json(w);
  const json::Value good = testing::parse_json(std::move(w).finish().value());
  ASSERT_TRUE(project_from_text(good.dump()));

  struct Case {
    void (*edit)(json::Value&);
    const char* error;
  };
  const Case cases[] = {
      {[](json::Value& t) { t["media"][0][0] = 299; },
       "invalid project file: media pair key MediaId#299 differs from the id MediaId#201 inside its record"},
      {[](json::Value& t) { t["timeline"]["tracks"][0][0] = 298; },
       "invalid project file: track pair key TrackId#298 differs from the id TrackId#210 inside its record"},
      {[](json::Value& t) { t["timeline"]["tracks"][0][1]["clips"][0][0] = 297; },
       "invalid project file: clip pair key ClipId#297 differs from the id ClipId#220 inside its record"},
      {[](json::Value& t) {
         t["timeline"]["tracks"][1][1]["clips"].push_back(t["timeline"]["tracks"][0][1]["clips"][0]);
       },
       "invalid project file: clip ClipId#220 is on two tracks (TrackId#210 and TrackId#211)"},
      {[](json::Value& t) { t["timeline"]["order"].push_back(t["timeline"]["order"][0]); },
       "invalid project file: timeline order names TrackId#210 twice"},
      {[](json::Value& t) { t["timeline"]["order"].push_back(296); },
       "invalid project file: timeline order names TrackId#296, which is not a track"},
      {[](json::Value& t) { t["timeline"]["order"] = json::Value::array(); },
       "invalid project file: timeline order leaves out TrackId#210"},
  };
  for (const Case& c : cases) {
    json::Value tree = good;
    c.edit(tree);
    EXPECT_EQ(error_text(project_from_text(tree.dump())), c.error);
  }
}

TEST(ProjectLoad, FileErrorsAndCountersRaisedByReading) {
  ScratchDir dir;
  EXPECT_TRUE(error_text(load_project(dir / "missing.morvane"))
                  .starts_with("invalid project file: No such file or directory"));
  write_file(dir / "latin1.morvane", "{\"name\": \"caf\xe9\"}");
  EXPECT_EQ(error_text(load_project(dir / "latin1.morvane")),
            "invalid project file: stream did not contain valid UTF-8");

  // A failing load still raises the counters of the ids read before the failure.
  const std::string text = R"({"schema": 2, "id": 900000, "name": "n", "metadata": {}, "media": [],
      "timeline": {"frame_rate": [24, 1], "tracks": [[800000, [800000, "Video", "v", true, false,
      false, false, false, false, [[700000, [700000]]]]]], "order": [], "clip_index": []}})";
  EXPECT_EQ(error_text(project_from_text(text)),
            "invalid project file: invalid length 1, expected struct Clip with 31 elements");
  EXPECT_GT(project_id_counter.peek(), 900000u);
  EXPECT_GT(track_id_counter.peek(), 800000u);
  EXPECT_GT(clip_id_counter.peek(), 700000u);
}

// Once these hung (FIFO), read until memory ran out (/dev/zero) or failed
// obscurely (folder); each is now a clear error naming the path.
TEST(ProjectLoad, APathThatIsNoRegularFileIsRefusedClearly) {
  ScratchDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo.morvane").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir / "zero.morvane");
  std::filesystem::create_directory(dir / "folder.morvane");
  for (const char* name : {"fifo.morvane", "zero.morvane", "folder.morvane"}) {
    SCOPED_TRACE(name);
    const std::string expected = fmt::format("invalid project file: {} is not a regular file", (dir / name).string());
    EXPECT_EQ(error_text(load_project(dir / name)), expected);
    EXPECT_EQ(error_text(load_template(dir / name)), expected);
  }
}

TEST(ProjectLoad, SettlesTheMainTrackAndLaneOrder) {
  // Two video lanes, neither marked main, stored with the text lane first.
  const std::string text = R"({"schema": 2, "id": 1, "name": "n", "metadata": {}, "media": [],
      "timeline": {"frame_rate": [24, 1], "tracks": [
        [31, {"id": 31, "kind": "Text", "name": "t", "enabled": true, "muted": false, "clips": []}],
        [32, {"id": 32, "kind": "Video", "name": "a", "enabled": true, "muted": false, "clips": []}],
        [33, {"id": 33, "kind": "Video", "name": "b", "enabled": true, "muted": false, "clips": []}]],
      "order": [31, 32, 33], "clip_index": []}})";
  auto p = project_from_text(text);
  ASSERT_TRUE(p) << error_text(p);
  ASSERT_TRUE(p->timeline.main_track().has_value());
  EXPECT_EQ(p->timeline.order.back(), TrackId{31}) << "text lanes stay on top";
}

TEST(ProjectSave, RefusesLinksAndDirectoriesThroughProjectSave) {
  ScratchDir dir;
  write_file(dir / "target.morvane", "old");
  std::filesystem::create_symlink(dir / "target.morvane", dir / "link.morvane");
  std::filesystem::create_directory(dir / "folder.morvane");
  const Project p = sample_project();
  EXPECT_EQ(error_text(p.save(dir / "link.morvane")), "refusing to save through a symbolic-link project destination");
  EXPECT_EQ(error_text(p.save(dir / "folder.morvane")), "project destination is not a regular file");
  EXPECT_EQ(read_file(dir / "target.morvane"), "old");

  Project bad = sample_project();
  bad.media_pool.begin()->second.path = std::string("bad\xff.mp4");
  const auto refused = bad.save(dir / "new.morvane");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, IoErrorKind::Other);
  EXPECT_EQ(refused.error().text, "path contains invalid UTF-8 characters");
  EXPECT_FALSE(std::filesystem::exists(dir / "new.morvane"));
}

// The process ends right before each file-system call of a save in turn; the
// destination always loads as the old project or the new one.
TEST(ProjectSave, AKillAtAnyPointLeavesTheOldOrTheNewProject) {
  // Small: the scripted writes take a few bytes at a time, one fork per call.
  Project before = Project::make("Before", 24, 1);
  Project after = before;
  after.name = "Renamed";
  int total = 0;
  {
    ScratchDir dir;
    ASSERT_TRUE(before.save(dir / "p.morvane"));
    ScriptedOps ops;
    ASSERT_TRUE(after.save(dir / "p.morvane", ops));
    total = ops.calls();
  }
  for (int crash = 0; crash <= total; ++crash) {
    SCOPED_TRACE(crash);
    ScratchDir dir;
    const auto dest = dir / "p.morvane";
    ASSERT_TRUE(before.save(dest));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ScriptedOps ops;
      ops.crash_before_call(crash);
      (void)after.save(dest, ops);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    auto loaded = load_project(dest);
    ASSERT_TRUE(loaded) << error_text(loaded);
    EXPECT_TRUE(loaded->name == before.name || loaded->name == after.name);
    if (crash == total) {
      EXPECT_EQ(loaded->name, after.name);
    }
  }
}

}  // namespace
}  // namespace morvane::models
