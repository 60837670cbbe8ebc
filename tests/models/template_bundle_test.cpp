// Template bundles: the manifest, the import with its path rules, and that a
// refused bundle leaves nothing behind.

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "models/template_bundle.hpp"
#include "tests/models/json_support.hpp"
#include "tests/models/sample_projects.hpp"
#include "tests/models/scripted_file_ops.hpp"
#include "tests/models/tar_support.hpp"

namespace morvane::models {
namespace {

TemplateMeta named(std::string name) {
  TemplateMeta meta;
  meta.name = std::move(name);
  return meta;
}

BundleLimits limits(std::uint64_t entries, std::uint64_t bytes) {
  BundleLimits out;
  out.max_entries = entries;
  out.max_unpacked_bytes = bytes;
  return out;
}

using morvane::testing::read_file;
using morvane::testing::ScratchDir;
using morvane::testing::TarEntry;
using morvane::testing::write_tar;
using testing::error_text;

const std::string kManifest = R"({"format_version": 1, "name": "Trip", "min_schema_version": 2})";

std::string template_text(const Project& project) {
  return Template::from_project(project, named("Trip")).to_text().value();
}

std::vector<TarEntry> bundle_with(std::string manifest, std::string template_file) {
  return {
      {"bundle.json", TarEntry::Kind::File, std::move(manifest)},
      {"template.morvanet", TarEntry::Kind::File, std::move(template_file)},
      {"media/", TarEntry::Kind::Dir},
      {"media/intro.mp4", TarEntry::Kind::File, "intro bytes"},
      {"media/still.png", TarEntry::Kind::File, "png bytes"},
  };
}

TEST(BundleManifest, ReadsTheTextFormStrictly) {
  struct Case {
    std::string text;
    const char* result;
  };
  const Case cases[] = {
      {kManifest, "1 Trip 2"},
      {R"([1, "Trip", 2])", "1 Trip 2"},
      {R"({"format_version": 1, "name": "T", "min_schema_version": 2, "extra": [1]})", "1 T 2"},
      {R"({"format_version": 1, "min_schema_version": 2})", "missing field `name`"},
      {R"({"format_version": 1, "name": "a", "name": "b", "min_schema_version": 2})", "duplicate field `name`"},
      {R"({"format_version": -1, "name": "a", "min_schema_version": 2})",
       "invalid value: integer `-1`, expected u32"},
  };
  for (const Case& c : cases) {
    auto m = BundleManifest::from_text(c.text);
    const std::string got =
        m ? fmt::format("{} {} {}", m->format_version, m->name, m->min_schema_version) : m.error().text;
    EXPECT_TRUE(got.starts_with(c.result)) << got;
  }
}

TEST(TemplateBundle, ManifestAndVersionRefusals) {
  ScratchDir dir;
  const std::string tmpl = template_text(testing::sample_project(500));
  struct Case {
    std::vector<TarEntry> entries;
    const char* error;
  };
  const Case cases[] = {
      {{{"./bundle.json", TarEntry::Kind::File, kManifest}},
       "invalid project file: not a template bundle: no bundle.json"},
      {bundle_with(R"({"format_version": 2, "name": "T", "min_schema_version": 2})", tmpl),
       "invalid project file: bundle format v2 is newer than this build supports (v1)"},
      {bundle_with(R"({"format_version": 1, "name": "T", "min_schema_version": 3})", tmpl),
       "invalid project file: template requires a newer Morvane (schema v3, this build supports v2)"},
      {bundle_with(R"({"format_version": 1, "min_schema_version": 2})", tmpl),
       "invalid project file: bad bundle manifest: missing field `name`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    write_tar(dir / "b.tar", c.entries);
    EXPECT_EQ(error_text(import_template_bundle(dir / "b.tar", dir / "installed")), c.error);
    EXPECT_FALSE(std::filesystem::exists(dir / "installed"));
  }
}

TEST(TemplateBundle, ImportMakesMediaPathsAbsoluteAndRewritesTheTemplate) {
  ScratchDir dir;
  write_tar(dir / "b.tar", bundle_with(kManifest, template_text(testing::sample_project(510))));
  auto imported = import_template_bundle(dir / "b.tar", dir / "installed");
  ASSERT_TRUE(imported) << error_text(imported);
  const auto* intro = imported->project.media(MediaId{511});
  ASSERT_NE(intro, nullptr);
  EXPECT_EQ(intro->path, dir.path() / "installed" / "media/intro.mp4");
  EXPECT_EQ(read_file(intro->path), "intro bytes");

  auto installed = load_template(dir / "installed" / "template.morvanet");
  ASSERT_TRUE(installed) << error_text(installed);
  EXPECT_EQ(installed->project, imported->project);
  EXPECT_EQ(installed->schema, Template::current_schema());
  std::vector<std::string> siblings;
  for (const auto& name : dir.entries())
    if (name.starts_with(".morvane")) siblings.push_back(name);
  EXPECT_TRUE(siblings.empty());
}

TEST(TemplateBundle, ImportMakesLutAndLottiePathsAbsoluteInsideTheInstall) {
  ScratchDir dir;
  Project p = testing::sample_project(560);
  p.timeline.clip(ClipId{580})->lut = Lut{"media/look.cube", 0.8f};
  ASSERT_TRUE(p.timeline.add_track(Track::make(TrackId{589}, TrackKind::Sticker, "s")));
  ASSERT_TRUE(p.timeline.insert_clip(
      TrackId{589}, Clip::make(ClipId{588}, ClipSource::Generated{Generator{Generator::Lottie{"media/s.json", 10, 10}}},
                               testing::range(0, 24))));
  write_tar(dir / "b.tar", bundle_with(kManifest, template_text(p)));
  auto imported = import_template_bundle(dir / "b.tar", dir / "installed");
  ASSERT_TRUE(imported) << error_text(imported);
  const auto installed_path = [&](const char* rel) { return (dir.path() / "installed" / rel).string(); };
  const Clip* graded = imported->project.timeline.clip(ClipId{580});
  ASSERT_TRUE(graded != nullptr && graded->lut.has_value());
  EXPECT_EQ(graded->lut->path, installed_path("media/look.cube"));
  const Clip* sticker = imported->project.timeline.clip(ClipId{588});
  ASSERT_NE(sticker, nullptr);
  const auto* generated = sticker->content.get_if<ClipSource::Generated>();
  ASSERT_NE(generated, nullptr);
  const auto* lottie = generated->generator.get_if<Generator::Lottie>();
  ASSERT_NE(lottie, nullptr);
  EXPECT_EQ(lottie->path, installed_path("media/s.json"));

  auto reread = load_template(dir / "installed" / "template.morvanet");
  ASSERT_TRUE(reread) << error_text(reread);
  EXPECT_EQ(reread->project, imported->project) << "the installed file holds the absolute paths too";
}

// Neither reading the manifest nor the import may wait on a FIFO, read a
// device without end, or fail obscurely on a folder.
TEST(TemplateBundle, ABundlePathThatIsNoRegularFileIsRefusedClearly) {
  ScratchDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo.tar").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir / "zero.tar");
  std::filesystem::create_directory(dir / "folder.tar");
  for (const char* name : {"fifo.tar", "zero.tar", "folder.tar"}) {
    SCOPED_TRACE(name);
    const std::string expected = fmt::format("invalid project file: {} is not a regular file", (dir / name).string());
    EXPECT_EQ(error_text(read_bundle_manifest(dir / name)), expected);
    EXPECT_EQ(error_text(import_template_bundle(dir / name, dir / "installed")), expected);
    EXPECT_FALSE(std::filesystem::exists(dir / "installed"));
  }
}

TEST(TemplateBundle, PathsOutsideTheBundleRefuseItAndLeaveNothing) {
  auto with_media_path = [](std::string path) {
    Project p = testing::sample_project(520);
    p.media_pool.at(MediaId{521}).path = std::move(path);
    return p;
  };
  auto with_lut = [](std::string path) {
    Project p = testing::sample_project(530);
    p.timeline.clip(ClipId{550})->lut = Lut{std::move(path), 0.8f};
    return p;
  };
  auto with_lottie = [](std::string path) {
    Project p = testing::sample_project(540);
    Track lane = Track::make(TrackId{549}, TrackKind::Sticker, "s");
    EXPECT_TRUE(p.timeline.add_track(std::move(lane)));
    Clip sticker = Clip::make(ClipId{548}, ClipSource::Generated{Generator{Generator::Lottie{std::move(path), 10, 10}}},
                              testing::range(0, 24));
    EXPECT_TRUE(p.timeline.insert_clip(TrackId{549}, std::move(sticker)));
    return p;
  };
  struct Case {
    Project project;
    const char* error;
  };
  const Case cases[] = {
      {with_media_path("/etc/passwd"),
       "invalid project file: bundle refused: template media path /etc/passwd is not inside the bundle"},
      {with_media_path("media/../../secret.mp4"),
       "invalid project file: bundle refused: template media path media/../../secret.mp4 is not inside the bundle"},
      {with_lut("/usr/share/x.cube"),
       "invalid project file: bundle refused: template LUT path /usr/share/x.cube is not inside the bundle"},
      {with_lottie("../x.json"),
       "invalid project file: bundle refused: template Lottie path ../x.json is not inside the bundle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    ScratchDir dir;
    write_tar(dir / "b.tar", bundle_with(kManifest, template_text(c.project)));
    EXPECT_EQ(error_text(import_template_bundle(dir / "b.tar", dir / "installed")), c.error);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"b.tar"})) << "no staging and no install is left";
  }
}

TEST(TemplateBundle, UnsafeEntriesAndCapsRefuseTheWholeBundle) {
  const std::string tmpl = template_text(testing::sample_project(560));
  struct Case {
    TarEntry extra;
    BundleLimits limits;
    const char* error;
  };
  const Case cases[] = {
      {{"../x", TarEntry::Kind::File, "x"}, {}, "invalid project file: bundle refused: unsafe entry path ../x"},
      {{"media/link", TarEntry::Kind::Symlink, "/etc/passwd"}, {},
       "invalid project file: bundle refused: unsafe entry path media/link"},
      {{"media/hard", TarEntry::Kind::Hardlink, "media/intro.mp4"}, {},
       "invalid project file: bundle refused: unsafe entry path media/hard"},
      {{"media/z.bin", TarEntry::Kind::File, "z"}, limits(3, std::uint64_t{8} << 30),
       "invalid project file: bundle refused: more than 3 entries"},
      {{"media/z.bin", TarEntry::Kind::File, std::string(4096, 'z')}, limits(10000, 2048),
       "invalid project file: bundle refused: unpacked size exceeds 2048 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    ScratchDir dir;
    auto entries = bundle_with(kManifest, tmpl);
    entries.push_back(c.extra);
    write_tar(dir / "b.tar", entries);
    EXPECT_EQ(error_text(import_template_bundle(dir / "b.tar", dir / "installed", c.limits)), c.error);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"b.tar"}));
  }
}

TEST(TemplateBundle, AFailedImportKeepsTheEarlierInstall) {
  ScratchDir dir;
  write_tar(dir / "b.tar", bundle_with(kManifest, template_text(testing::sample_project(570))));
  ASSERT_TRUE(import_template_bundle(dir / "b.tar", dir / "installed"));
  const auto before = read_file(dir / "installed" / "template.morvanet");

  write_tar(dir / "bad.tar", bundle_with(kManifest, "{\"schema\": 2}"));
  EXPECT_TRUE(error_text(import_template_bundle(dir / "bad.tar", dir / "installed"))
                  .starts_with("unsupported project schema (found ProjectSchema { version: 2, kind: "
                               "\"morvane.project\""));
  EXPECT_EQ(read_file(dir / "installed" / "template.morvanet"), before);

  auto no_template = bundle_with(kManifest, "");
  no_template.erase(no_template.begin() + 1);
  write_tar(dir / "none.tar", no_template);
  EXPECT_TRUE(error_text(import_template_bundle(dir / "none.tar", dir / "installed"))
                  .starts_with("invalid project file: No such file or directory"));
  EXPECT_EQ(read_file(dir / "installed" / "template.morvanet"), before);
}

}  // namespace
}  // namespace morvane::models
