#include "models/template_bundle_unpack.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/models/scripted_file_ops.hpp"
#include "tests/models/tar_support.hpp"

namespace morvane::models {
namespace {

using testing::Op;
using testing::ScratchDir;
using testing::ScriptedOps;
using testing::read_file;
using testing::write_file;

using testing::TarEntry;
using testing::write_tar;

std::vector<TarEntry> good_bundle() {
  return {
      {"bundle.json", TarEntry::Kind::File, R"({"format_version":1,"name":"Trip","min_schema_version":2})"},
      {"template.morvanet", TarEntry::Kind::File, "{}\n"},
      {"media/", TarEntry::Kind::Dir},
      {"media/intro.mp4", TarEntry::Kind::File, "intro bytes"},
      {"media/sub/b.png", TarEntry::Kind::File, "png bytes"},
      {"media//c.wav", TarEntry::Kind::File, "wav bytes"},
      {"media/./d.wav", TarEntry::Kind::File, "more wav"},
  };
}

std::vector<std::string> siblings(const ScratchDir& dir) {
  std::vector<std::string> names;
  for (const auto& name : dir.entries())
    if (name.starts_with(".morvane-bundle-")) names.push_back(name);
  return names;
}

TEST(TemplateBundleUnpack, EntryPaths) {
  struct Case {
    const char* path;
    bool allowed;
  };
  const Case cases[] = {
      {"bundle.json", true},      {"template.morvanet", true}, {"media", true},
      {"media/", true},           {"media/a.mp4", true},       {"media/sub/b.png", true},
      {"media//c.wav", true},     {"media/./d.wav", true},     {"", false},
      {"../x", false},            {"media/../x", false},       {"media/..", false},
      {"./media/a.mp4", false},   {"./bundle.json", false},    {"/media/a.mp4", false},
      {"Media/a.mp4", false},     {"other.txt", false},        {"C:/media/a.mp4", false},
      {"bundle.json/x", false},   {".", false},                {"media/sub/../../../etc", false},
  };
  for (const auto& c : cases) EXPECT_EQ(bundle_entry_path_allowed(c.path), c.allowed) << c.path;
}

TEST(TemplateBundleUnpack, UnpacksEveryEntryAndLeavesNoSibling) {
  ScratchDir dir;
  write_tar(dir / "t.tar", good_bundle());
  const auto dest = dir.path() / "templates" / "trip";
  auto unpacked = unpack_template_bundle(dir / "t.tar", dest);
  ASSERT_TRUE(unpacked) << unpacked.error().message();
  EXPECT_EQ(read_file(dest / "template.morvanet"), "{}\n");
  EXPECT_EQ(read_file(dest / "media" / "intro.mp4"), "intro bytes");
  EXPECT_EQ(read_file(dest / "media" / "sub" / "b.png"), "png bytes");
  EXPECT_EQ(read_file(dest / "media" / "c.wav"), "wav bytes");
  EXPECT_EQ(read_file(dest / "media" / "d.wav"), "more wav");
  // Stored modes are not taken over: nothing unpacked is executable.
  EXPECT_EQ(testing::mode_of(dest / "media" / "intro.mp4") & 0111, 0u);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dest.parent_path()))
    left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"trip"});
}

TEST(TemplateBundleUnpack, ARefusedBundleLeavesNothingBehind) {
  struct Case {
    const char* why;
    TarEntry bad;
    BundleLimits limits;
    std::string message;
  };
  const Case cases[] = {
      {"parent reference", {"../x", TarEntry::Kind::File, "x"}, {}, "bundle refused: unsafe entry path ../x"},
      {"parent inside media", {"media/../x"}, {}, "bundle refused: unsafe entry path media/../x"},
      {"leading current directory", {"./media/a.mp4"}, {}, "bundle refused: unsafe entry path ./media/a.mp4"},
      {"absolute", {"/media/a.mp4"}, {}, "bundle refused: unsafe entry path /media/a.mp4"},
      {"other letter case", {"Media/a.mp4"}, {}, "bundle refused: unsafe entry path Media/a.mp4"},
      {"outside the layout", {"other.txt"}, {}, "bundle refused: unsafe entry path other.txt"},
      {"symbolic link", {"media/link", TarEntry::Kind::Symlink, "/etc/passwd"}, {},
       "bundle refused: unsafe entry path media/link"},
      {"hard link", {"media/hard", TarEntry::Kind::Hardlink, "bundle.json"}, {},
       "bundle refused: unsafe entry path media/hard"},
      {"too many entries", {"media/a.mp4", TarEntry::Kind::File, "a"}, {2, 1000},
       "bundle refused: more than 2 entries"},
      {"too many bytes", {"media/a.mp4", TarEntry::Kind::File, std::string(64, 'a')}, {100, 60},
       "bundle refused: unpacked size exceeds 60 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    for (bool earlier_install : {false, true}) {
      ScratchDir dir;
      write_tar(dir / "t.tar", {{"bundle.json", TarEntry::Kind::File, "{}"},
                                {"template.morvanet", TarEntry::Kind::File, "{}"},
                                c.bad});
      if (earlier_install) {
        std::filesystem::create_directory(dir / "dest");
        write_file(dir / "dest" / "template.morvanet", "earlier");
      }
      auto unpacked = unpack_template_bundle(dir / "t.tar", dir / "dest", c.limits);
      ASSERT_FALSE(unpacked);
      EXPECT_EQ(unpacked.error().message(), "invalid project file: " + c.message);
      EXPECT_TRUE(siblings(dir).empty());
      if (earlier_install) {
        EXPECT_EQ(read_file(dir / "dest" / "template.morvanet"), "earlier");
      } else {
        EXPECT_FALSE(std::filesystem::exists(dir / "dest"));
      }
    }
  }
}

TEST(TemplateBundleUnpack, UnreadableArchivesLeaveNothingBehind) {
  ScratchDir dir;
  write_file(dir / "text.tar", std::string(2048, 'x'));
  write_tar(dir / "good.tar", good_bundle());
  const auto whole = *read_file(dir / "good.tar");
  write_file(dir / "cut.tar", whole.substr(0, 1536));
  for (const char* name : {"missing.tar", "text.tar", "cut.tar"}) {
    SCOPED_TRACE(name);
    auto unpacked = unpack_template_bundle(dir / name, dir / "dest");
    ASSERT_FALSE(unpacked);
    EXPECT_TRUE(unpacked.error().message().starts_with("invalid project file: ")) << unpacked.error().message();
    EXPECT_FALSE(std::filesystem::exists(dir / "dest"));
    EXPECT_TRUE(siblings(dir).empty());
  }
}

TEST(TemplateBundleUnpack, ReplacesAnEarlierInstallWhole) {
  ScratchDir dir;
  write_tar(dir / "t.tar", good_bundle());
  std::filesystem::create_directories(dir / "dest" / "media");
  write_file(dir / "dest" / "media" / "stale.mp4", "stale");
  ASSERT_TRUE(unpack_template_bundle(dir / "t.tar", dir / "dest"));
  EXPECT_EQ(read_file(dir / "dest" / "media" / "intro.mp4"), "intro bytes");
  EXPECT_FALSE(std::filesystem::exists(dir / "dest" / "media" / "stale.mp4"));
  EXPECT_TRUE(siblings(dir).empty());
}

TEST(TemplateBundleUnpack, AFailedSwapKeepsTheEarlierInstall) {
  ScratchDir dir;
  write_tar(dir / "t.tar", good_bundle());
  std::filesystem::create_directory(dir / "dest");
  write_file(dir / "dest" / "template.morvanet", "earlier");
  {
    ScriptedOps ops;
    ops.fail(Op::Rename, 1);  // the staging directory into place
    auto unpacked = unpack_template_bundle(dir / "t.tar", dir / "dest", {}, ops);
    ASSERT_FALSE(unpacked);
    EXPECT_EQ(unpacked.error().message(), "invalid project file: injected rename");
    EXPECT_EQ(read_file(dir / "dest" / "template.morvanet"), "earlier");
    EXPECT_TRUE(siblings(dir).empty());
  }
  {
    ScriptedOps ops;
    ops.fail(Op::Rename, 1);
    ops.fail(Op::Rename, 2);  // and putting the earlier install back
    auto unpacked = unpack_template_bundle(dir / "t.tar", dir / "dest", {}, ops);
    ASSERT_FALSE(unpacked);
    EXPECT_EQ(unpacked.error().message(),
              "invalid project file: injected rename; restoring the previous install also failed: injected rename; "
              "it was retained in a sibling directory");
    const auto left = siblings(dir);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(read_file(dir / left[0] / "template.morvanet"), "earlier");
  }
}

}  // namespace
}  // namespace morvane::models
