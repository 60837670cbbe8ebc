#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "desktop/drafts/api.hpp"
#include "desktop/drafts/fs_ops.hpp"
#include "desktop/drafts/identity.hpp"
#include "desktop/drafts/meta.hpp"
#include "tests/models/scripted_file_ops.hpp"

namespace morvane::drafts {
namespace {

using testing::Op;
using testing::read_file;
using testing::ScriptedOps;
using testing::TempDir;
using testing::write_file;

void set_mtime(const std::filesystem::path& path, time_t seconds) {
  const struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

TEST(DraftIds, CanonicalForm) {
  for (const char* id : {"0-0", "1-0", "ffffffff-ffff", "abc-1"}) EXPECT_TRUE(is_canonical_draft_id(id)) << id;
  for (const std::string& id : std::vector<std::string>{"00-1", "1-01", "A-1", "1-", "-1", "1-2-3", "1", std::string(33, 'f') + "-1",
                               "1-" + std::string(17, 'f')})
    EXPECT_FALSE(is_canonical_draft_id(id)) << id;
  const auto a = unique_token();
  const auto b = unique_token();
  EXPECT_NE(a, b);
  EXPECT_TRUE(is_canonical_draft_id(a)) << a;
}

TEST(DraftIds, ProjectPathsAndDisplay) {
  const std::filesystem::path root = "/data/projects";
  EXPECT_EQ(parse_draft_project_path(root, "/data/projects/1-0/project.morvane").value(), "1-0");
  struct Case {
    std::filesystem::path path;
    const char* reason;
  };
  const Case cases[] = {
      {"/data/projects/1-0/Project.morvane", "filename must be exactly project.morvane"},
      {"project.morvane", "project path has no draft directory"},
      {"/data/projects/1-01/project.morvane", "draft id must be canonical lowercase hexadecimal time-sequence"},
      {"/data/projects/x/../1-0/project.morvane", "path must be exactly root/draft-id/project.morvane"},
      {"/data//projects/1-0/project.morvane", "path must be exactly root/draft-id/project.morvane"},
      {"/elsewhere/1-0/project.morvane", "path must be exactly root/draft-id/project.morvane"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_draft_project_path(root, c.path);
    ASSERT_FALSE(parsed) << c.path;
    EXPECT_EQ(parsed.error().kind, DraftErrorKind::InvalidInput);
    EXPECT_EQ(parsed.error().text, "invalid draft project path '" + c.path.string() + "': " + c.reason);
  }
  const std::string long_path(300, 'a');
  EXPECT_EQ(display_path(long_path), std::string(240, 'a') + "…");
  EXPECT_EQ(display_path(std::string("a\xff")), "a\uFFFD");
}

TEST(DraftRoot, MissingLinkAndFile) {
  TempDir dir;
  EXPECT_EQ(open_draft_root(dir / "none").value(), std::nullopt);
  EXPECT_TRUE(read_draft_entries(dir / "none").value().empty());
  std::filesystem::create_directory(dir / "real");
  std::filesystem::create_directory_symlink(dir / "real", dir / "link");
  auto linked = open_draft_root(dir / "link");
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().kind, DraftErrorKind::PermissionDenied);
  EXPECT_EQ(linked.error().text, "draft root must not be a symlink: '" + (dir / "link").string() + "'");
  write_file(dir / "file", "x");
  EXPECT_EQ(open_draft_root(dir / "file").error().kind, DraftErrorKind::InvalidInput);
}

TEST(DraftStore, CreateListAndSort) {
  TempDir dir;
  const auto root = dir / "projects";
  auto a = create_draft_directory(root).value();
  auto b = create_draft_directory(root).value();
  auto c = create_draft_directory(root).value();
  EXPECT_EQ(a.project_path, root / a.id / "project.morvane");
  EXPECT_TRUE(read_draft_entries(root).value().empty());  // no project files yet

  for (const auto* d : {&a, &b, &c}) write_file(d->project_path, "{}");
  ASSERT_TRUE(store_draft_meta(root, a.project_path, "Alpha"));
  ASSERT_TRUE(store_draft_meta(root, b.project_path, "Beta"));
  set_mtime(a.project_path, 1000);
  set_mtime(b.project_path, 2000);
  set_mtime(c.project_path, 1000);

  // Things that are not drafts stay out of the listing.
  std::filesystem::create_directory(root / "not-an-id");
  write_file(root / "not-an-id" / "project.morvane", "{}");
  std::filesystem::create_directory(root / ".morvane-delete-1-1");
  std::filesystem::create_directories(root / "5-5" / "project.morvane");
  std::filesystem::create_directory(root / "6-6");
  std::filesystem::create_symlink(a.project_path, root / "6-6" / "project.morvane");
  std::filesystem::create_directory_symlink(root / a.id, root / "7-7");

  const auto entries = read_draft_entries(root).value();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "Beta");
  // Equal times: project path order.
  const bool a_first = (root / a.id / "project.morvane").compare(root / c.id / "project.morvane") < 0;
  EXPECT_EQ(entries[1].name, a_first ? "Alpha" : "Untitled project");
  EXPECT_EQ(entries[2].name, a_first ? "Untitled project" : "Alpha");
  EXPECT_EQ(entries[0].project_path, b.project_path);
}

TEST(DraftMetaFile, ReadingNeverFails) {
  TempDir dir;
  struct Case {
    std::string bytes;
    std::string expected;
    const char* why;
  };
  const Case cases[] = {
      {R"({"name":"Trip"})", "Trip", "plain"},
      {R"({"name":"  "})", "Untitled project", "blank"},
      {"[]", "Untitled project", "empty array"},
      {R"({"name":"a","name":"a"})", "Untitled project", "repeated name"},
      {R"({"name":"Trip","extra":[1,[2]]})", "Trip", "unknown key"},
      {R"({"name":"Trip"} x)", "Untitled project", "trailing"},
      {R"({"name":")" + std::string(8200, 'a') + R"("})", "Untitled project", "over 8192 bytes"},
      {R"({"name":")" + std::string(600, 'b') + R"("})", std::string(512, 'b'), "bounded"},
  };
  for (const Case& c : cases) {
    write_file(dir / "meta.json", c.bytes);
    EXPECT_EQ(read_draft_display_name(dir.path()), c.expected) << c.why;
  }
  std::filesystem::remove(dir / "meta.json");
  EXPECT_EQ(read_draft_display_name(dir.path()), "Untitled project");
  write_file(dir / "real.json", R"({"name":"Linked"})");
  std::filesystem::create_symlink(dir / "real.json", dir / "meta.json");
  EXPECT_EQ(read_draft_display_name(dir.path()), "Untitled project");
  std::filesystem::remove(dir / "meta.json");
  // A FIFO must not hang the start page.
  ASSERT_EQ(::mkfifo((dir / "meta.json").c_str(), 0600), 0);
  EXPECT_EQ(read_draft_display_name(dir.path()), "Untitled project");
  std::filesystem::remove(dir / "meta.json");
  std::filesystem::create_directory(dir / "meta.json");
  EXPECT_EQ(read_draft_display_name(dir.path()), "Untitled project");
}

TEST(DraftMetaFile, WriteIsTransactional) {
  TempDir dir;
  const auto root = dir / "projects";
  auto d = create_draft_directory(root).value();
  const std::string name(600, 'n');
  ASSERT_TRUE(store_draft_meta(root, d.project_path, name + "\""));
  EXPECT_EQ(read_file(d.canonical_folder / "meta.json"), R"({"name":")" + std::string(512, 'n') + R"("})");

  // The plain rename fails: the old file goes to a backup and the new one in.
  ScriptedOps fallback;
  fallback.fail(Op::Rename, 0);
  ASSERT_TRUE(store_draft_meta(root, d.project_path, "Second", fallback));
  EXPECT_EQ(read_draft_display_name(d.canonical_folder), "Second");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(d.canonical_folder)) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"meta.json"});

  // Publishing fails after the backup: the old record comes back.
  ScriptedOps restore;
  restore.fail(Op::Rename, 0);
  restore.fail(Op::Rename, 2);
  auto failed = store_draft_meta(root, d.project_path, "Third", restore);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().text.starts_with("could not publish replacement metadata after backing up the existing "
                                              "file: publish replacement metadata"))
      << failed.error().text;
  EXPECT_TRUE(failed.error().text.ends_with("; the original metadata was restored"));
  EXPECT_EQ(read_draft_display_name(d.canonical_folder), "Second");
  names.clear();
  for (const auto& e : std::filesystem::directory_iterator(d.canonical_folder)) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"meta.json"});

  // A failed write leaves the old record and no staged file.
  ScriptedOps write_fails;
  write_fails.fail(Op::WriteSome, 0);
  ASSERT_FALSE(store_draft_meta(root, d.project_path, "Fourth", write_fails));
  EXPECT_EQ(read_draft_display_name(d.canonical_folder), "Second");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d.canonical_folder), {}), 1);

  EXPECT_EQ(store_draft_meta(root, root / "1-0" / "project.morvane", "x").error().text,
            "draft directory does not exist: '" + (root / "1-0" / "project.morvane").string() + "'");
}

TEST(DraftImport, CopiesIntoANewDraft) {
  TempDir dir;
  const auto root = dir / "projects";
  write_file(dir / "My Cut.final.morvane", "project bytes");
  auto imported = import_project_draft(root, dir / "My Cut.final.morvane");
  ASSERT_TRUE(imported) << imported.error().text;
  EXPECT_EQ(read_file(*imported), "project bytes");
  EXPECT_EQ(read_file(dir / "My Cut.final.morvane"), "project bytes");
  const auto entries = read_draft_entries(root).value();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "My Cut.final");
  EXPECT_EQ(entries[0].project_path, *imported);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(imported->parent_path()), {}), 2);
}

TEST(DraftImport, RefusesWhatIsNotARegularFile) {
  TempDir dir;
  const auto root = dir / "projects";
  std::filesystem::create_directory(dir / "folder.morvane");
  ASSERT_EQ(::mkfifo((dir / "pipe.morvane").c_str(), 0600), 0);
  write_file(dir / "real.morvane", "x");
  std::filesystem::create_symlink(dir / "real.morvane", dir / "link.morvane");
  for (const char* name : {"folder.morvane", "pipe.morvane", "link.morvane"}) {
    auto imported = import_project_draft(root, dir / name);
    ASSERT_FALSE(imported) << name;
    EXPECT_EQ(imported.error().kind, DraftErrorKind::InvalidInput);
    EXPECT_EQ(imported.error().text, "import source is not a regular file: '" + (dir / name).string() + "'");
  }
  EXPECT_FALSE(std::filesystem::exists(root));  // no draft was created
  EXPECT_EQ(import_project_draft(root, dir / "missing.morvane").error().kind, DraftErrorKind::NotFound);
}

TEST(DraftImport, AFailedStepLeavesNoDraft) {
  TempDir dir;
  const auto root = dir / "projects";
  write_file(dir / "a.morvane", "x");
  for (Op op : {Op::WriteSome, Op::Sync, Op::Rename}) {
    ScriptedOps ops;
    ops.fail(op, op == Op::Rename ? 1 : 0);  // the project's publish, after meta.json's
    auto imported = import_project_draft(root, dir / "a.morvane", ops);
    ASSERT_FALSE(imported) << testing::op_name(op);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(root)) left.push_back(e.path().filename());
    EXPECT_TRUE(left.empty()) << testing::op_name(op) << " left " << (left.empty() ? "" : left[0]);
  }
}

TEST(DraftDelete, TombstonesWithoutFollowingLinks) {
  TempDir dir;
  const auto root = dir / "projects";
  std::filesystem::create_directory(dir / "outside");
  write_file(dir / "outside" / "keep.txt", "keep");
  auto d = create_draft_directory(root).value();
  write_file(d.project_path, "{}");
  std::filesystem::create_directories(d.canonical_folder / "sub" / "deeper");
  write_file(d.canonical_folder / "sub" / "deeper" / "f", "f");
  std::filesystem::create_directory_symlink(dir / "outside", d.canonical_folder / "sub" / "out");
  std::filesystem::create_symlink(dir / "outside" / "keep.txt", d.canonical_folder / "keep-link");

  EXPECT_EQ(remove_draft(root, dir / "elsewhere" / d.id / "project.morvane").error().kind, DraftErrorKind::InvalidInput);
  EXPECT_EQ(remove_draft(root, d.project_path).value(), true);
  EXPECT_TRUE(std::filesystem::is_empty(root));
  EXPECT_EQ(read_file(dir / "outside" / "keep.txt"), "keep");
  EXPECT_EQ(remove_draft(root, d.project_path).value(), false);

  // A folder that vanished before the rename is not an error.
  auto gone = create_draft_directory(root).value();
  std::filesystem::remove(gone.canonical_folder);
  EXPECT_EQ(tombstone_draft(std::filesystem::canonical(root), gone.canonical_folder).value(), false);
  EXPECT_EQ(tombstone_draft(std::filesystem::canonical(root), dir / "outside").error().kind,
            DraftErrorKind::PermissionDenied);
}

}  // namespace
}  // namespace morvane::drafts

namespace morvane::drafts {
namespace {

TEST(DraftStoreRoot, WrappersUseTheDataRoot) {
  testing::TempDir dir;
  const char* saved = std::getenv("XDG_DATA_HOME");
  const std::string keep = saved ? saved : "";
  ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  EXPECT_EQ(drafts_root(), dir / "Morvane" / "projects");

  auto created = create_draft();
  ASSERT_TRUE(created) << created.error().text;
  EXPECT_EQ(created->parent_path().parent_path(), drafts_root());
  EXPECT_EQ(draft_id_for_project_path(*created).value(), created->parent_path().filename());
  testing::write_file(*created, "{}");
  write_draft_meta(*created, "Named");
  ASSERT_EQ(list_draft_entries().value().size(), 1u);
  EXPECT_EQ(list_draft_entries().value()[0].name, "Named");
  delete_draft(*created);
  EXPECT_TRUE(list_draft_entries().value().empty());

  if (saved) ::setenv("XDG_DATA_HOME", keep.c_str(), 1); else ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace morvane::drafts
