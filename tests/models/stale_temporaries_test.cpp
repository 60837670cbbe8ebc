// What killed saves and bundle imports leave behind is cleared by the next
// one in that folder, and nothing else is touched.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "models/project.hpp"
#include "models/project_file.hpp"
#include "models/stale_temporaries.hpp"
#include "models/template_bundle.hpp"
#include "tests/models/json_support.hpp"
#include "tests/models/sample_projects.hpp"
#include "tests/models/scripted_file_ops.hpp"
#include "tests/models/tar_support.hpp"
#include "tests/support/killed_child.hpp"

namespace morvane::models {
namespace {

namespace fs = std::filesystem;
using morvane::testing::kill_at_pause;
using morvane::testing::LiveChild;
using morvane::testing::Op;
using morvane::testing::read_file;
using morvane::testing::ScratchDir;
using morvane::testing::ScriptedOps;
using morvane::testing::write_file;
using testing::error_text;

TEST(StaleTemporaries, OnlyOurExactNamesCarryAnOwner) {
  using K = TemporaryKind;
  struct Case {
    const char* name;
    K kind;
    std::optional<std::uint32_t> owner;
  };
  const Case cases[] = {
      {".morvane-project-tmp-4242-0", K::ProjectSave, 4242},
      {".morvane-project-backup-17-3", K::ProjectSave, 17},
      {".morvane-project-tmp-4242-0", K::ExportStaging, std::nullopt},
      {".morvane-project-tmp-4242", K::ProjectSave, std::nullopt},
      {".morvane-project-tmp-4242-0-1", K::ProjectSave, std::nullopt},
      {".morvane-project-tmp-42x-0", K::ProjectSave, std::nullopt},
      {".morvane-project-tmp-0-0", K::ProjectSave, std::nullopt},
      {".morvane-project-tmp-99999999999-0", K::ProjectSave, std::nullopt},
      {"morvane-project-tmp-4242-0", K::ProjectSave, std::nullopt},
      {".morvane-project-other-4242-0", K::ProjectSave, std::nullopt},
      {".morvane-bundle-staging-311-2", K::BundleStaging, 311},
      {".morvane-bundle-previous-311-2", K::BundleStaging, std::nullopt},
      {".morvane-export-00001092-0123456789abcdef0123456789abcdef-0000000000000001", K::ExportStaging, 0x1092},
      {".morvane-export-00001092-0123456789ABCDEF0123456789abcdef-0000000000000001", K::ExportStaging, std::nullopt},
      {".morvane-export-1092-0123456789abcdef0123456789abcdef-0000000000000001", K::ExportStaging, std::nullopt},
      {".morvane-export-00001092-0123456789abcdef0123456789abcdef-01", K::ExportStaging, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(temporary_owner(c.name, c.kind), c.owner) << c.name;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A save killed (SIGKILL) after writing its temporary leaves it; the next
// save in the folder removes it, keeping a live process's temporary, names
// not of our pattern, a link with our name (and what it points to), a backup
// that still holds a project, and an entry of the wrong type.
TEST(StaleTemporaries, TheNextSaveRemovesWhatAKilledSaveLeft) {
  ScratchDir dir;
  const fs::path dest = dir / "p.morvane";
  const Project before = Project::make("Before", 24, 1);
  Project after = before;
  after.name = "After";
  ASSERT_TRUE(before.save(dest));

  int sync_call = -1;
  {
    ScriptedOps probe;
    ASSERT_TRUE(after.save(dir / "dry.morvane", probe));
    const auto& trace = probe.trace();
    sync_call = static_cast<int>(std::find(trace.begin(), trace.end(), Op::Sync) - trace.begin());
    fs::remove(dir / "dry.morvane");
  }
  const pid_t dead = kill_at_pause([&](const std::function<void()>& pause) {
    ScriptedOps ops;
    ops.act_before_call(sync_call, pause);
    (void)after.save(dest, ops);
  });
  ASSERT_GT(dead, 0);
  const auto left = names_in(dir.path());
  ASSERT_EQ(left.size(), 2u);
  EXPECT_TRUE(left[0].starts_with(fmt::format(".morvane-project-tmp-{}-", dead))) << left[0];
  EXPECT_EQ(left[1], "p.morvane");
  EXPECT_EQ(load_project(dest)->name, "Before");

  // Counters far above any this process reaches, so no name is the debris's.
  LiveChild live;
  const std::string kept_live = fmt::format(".morvane-project-tmp-{}-0", live.pid());
  const std::string kept_pattern = fmt::format(".morvane-project-tmp-{}-x", dead);
  const std::string kept_link = fmt::format(".morvane-project-tmp-{}-900001", dead);
  const std::string kept_folder = fmt::format(".morvane-project-tmp-{}-900002", dead);
  const std::string kept_backup = fmt::format(".morvane-project-backup-{}-900003", dead);
  const std::string empty_backup = fmt::format(".morvane-project-backup-{}-900004", dead);
  write_file(dir / kept_live, "live");
  write_file(dir / kept_pattern, "not ours");
  write_file(dir / "target", "pointed at");
  fs::create_symlink(dir / "target", dir / kept_link);
  fs::create_directory(dir / kept_folder);
  fs::create_directory(dir / kept_backup);
  write_file(dir / kept_backup / "original", "the only copy");
  fs::create_directory(dir / empty_backup);

  ASSERT_TRUE(after.save(dest));
  EXPECT_EQ(load_project(dest)->name, "After");
  std::vector<std::string> expected = {kept_pattern, kept_link,  kept_folder, kept_backup,
                                       kept_live,    "p.morvane", "target"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(dir.path()), expected);
  EXPECT_EQ(read_file(dir / "target"), "pointed at");
  EXPECT_EQ(read_file(dir / kept_backup / "original"), "the only copy");
}

// An import killed part-way leaves its staging folder; the next import into
// that folder removes it without following a link inside it.
TEST(StaleTemporaries, TheNextBundleImportRemovesAKilledImportsStaging) {
  ScratchDir dir;
  const fs::path outside = dir / "outside";
  fs::create_directory(outside);
  write_file(outside / "keep.txt", "keep");
  const fs::path installs = dir / "templates";
  fs::create_directory(installs);

  const pid_t dead = kill_at_pause([](const std::function<void()>& pause) { pause(); });
  ASSERT_GT(dead, 0);
  const fs::path staging = installs / fmt::format(".morvane-bundle-staging-{}-0", dead);
  fs::create_directories(staging / "media" / "deeper");
  write_file(staging / "media" / "deeper" / "intro.mp4", "partial");
  fs::create_directory_symlink(outside, staging / "media" / "link");
  LiveChild live;
  const std::string kept_live = fmt::format(".morvane-bundle-staging-{}-0", live.pid());
  const std::string kept_previous = fmt::format(".morvane-bundle-previous-{}-1", dead);
  fs::create_directory(installs / kept_live);
  fs::create_directory(installs / kept_previous);

  const std::string manifest = R"({"format_version": 1, "name": "Trip", "min_schema_version": 2})";
  const std::string tmpl = Template::from_project(testing::sample_project(600), TemplateMeta{}).to_text().value();
  morvane::testing::write_tar(dir / "b.tar", {{"bundle.json", morvane::testing::TarEntry::Kind::File, manifest},
                                              {"template.morvanet", morvane::testing::TarEntry::Kind::File, tmpl}});
  auto imported = import_template_bundle(dir / "b.tar", installs / "trip");
  ASSERT_TRUE(imported) << error_text(imported);
  std::vector<std::string> expected = {kept_live, kept_previous, "trip"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(installs), expected);
  EXPECT_EQ(names_in(outside), (std::vector<std::string>{"keep.txt"}));
}

}  // namespace
}  // namespace morvane::models
