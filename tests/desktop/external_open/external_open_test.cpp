#include "desktop/external_open/external_open.hpp"

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/desktop/agent/recording_launcher.hpp"
#include "tests/support/temp_dir.hpp"

namespace morvane::desktop::external_open {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& text = "x") { std::ofstream(path, std::ios::binary) << text; }

std::string outcome_of(const std::expected<ExternalTarget, std::string>& checked) {
  if (!checked) return checked.error();
  return (checked->kind == ExternalTarget::Kind::Url ? "url " : "path ") + checked->text;
}

TEST(ExternalTargetCheck, UrlsPathsAndRefusals) {
  testing::TempDir tmp;
  const fs::path document = tmp / "notes.txt";
  const fs::path program = tmp / "run-me";
  const fs::path launcher = tmp / "app.Desktop";
  const fs::path script_folder = tmp / "folder.desktop";
  write_file(document);
  write_file(program, "#!/bin/sh\n");
  fs::permissions(program, fs::perms::owner_exec, fs::perm_options::add);
  write_file(launcher, "[Desktop Entry]\n");
  fs::create_directories(script_folder);
  const std::string long_url = "https://" + std::string(8192 - 8, 'a');

  struct Case {
    std::string target;
    std::string outcome;
  };
  const Case cases[] = {
      {" https://example.com ", "url https://example.com"},
      {"\thttps://example.com\t", "url https://example.com"},
      {"\u00a0HTTPS://Example.com\u3000", "url HTTPS://Example.com"},
      {"ftp://h", "external URLs must use http or https"},
      {"file:///etc/passwd", "external URLs must use http or https"},
      {"://host", "external URLs must use http or https"},
      {"https://", "external URL is malformed"},
      {"https://a b", "external URL is malformed"},
      {"https://a\u2003b", "external URL is malformed"},
      {"https://a\tb", "external target contains control characters"},
      {"https://a\xC2\x85" "b", "external target contains control characters"},
      {"https://a\xC2\x85", "url https://a"},
      {"mailto:x", "external path must be absolute"},
      {"relative/missing", "external path must be absolute"},
      {"", "external target must not be empty"},
      {" \n ", "external target must not be empty"},
      {long_url, "url " + long_url},
      {long_url + "b", "external target is too long"},
      {(tmp / "missing").string(), "external path does not exist"},
      {document.string(), "path " + document.string()},
      {tmp.path().string(), "path " + tmp.path().string()},
      {script_folder.string(), "path " + script_folder.string()},
      {program.string(), "external path is an executable or launcher"},
      {launcher.string(), "external path is an executable or launcher"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome_of(check_external_url(c.target)), c.outcome) << c.target.substr(0, 40);
}

TEST(ExternalTargetCheck, LengthCountsCharactersNotBytes) {
  const std::string wide = "https://" + std::string() + [] {
    std::string s;
    for (int i = 0; i < 8192 - 8; ++i) s += "\u00e9";
    return s;
  }();
  EXPECT_TRUE(check_external_url(wide).has_value());
  EXPECT_EQ(check_external_url(wide + "\u00e9").error(), "external target is too long");
}

TEST(ExternalOpen, OpenStartsXdgOpenWithOneArgument) {
  testing::TempDir tmp;
  const fs::path document = tmp / "a.txt";
  write_file(document);
  fake::RecordingLauncher launcher;
  ASSERT_TRUE(open_external_target(launcher, *check_external_url(" https://example.com/x ")));
  ASSERT_TRUE(open_external_target(launcher, *check_external_url(document.string())));
  const auto launches = launcher.launches();
  ASSERT_EQ(launches.size(), 2u);
  EXPECT_EQ(launches[0].command, (LaunchCommand{"xdg-open", {"https://example.com/x"}}));
  EXPECT_EQ(launches[1].command, (LaunchCommand{"xdg-open", {document.string()}}));
  EXPECT_FALSE(launches[0].fallback);
}

TEST(ExternalOpen, APathIsCheckedAgainBeforeOpening) {
  testing::TempDir tmp;
  const fs::path gone = tmp / "gone.txt";
  const fs::path turned = tmp / "turned.txt";
  write_file(gone);
  write_file(turned);
  const ExternalTarget gone_target = *check_external_url(gone.string());
  const ExternalTarget turned_target = *check_external_url(turned.string());
  fs::remove(gone);
  fs::permissions(turned, fs::perms::owner_exec, fs::perm_options::add);
  fake::RecordingLauncher launcher;
  EXPECT_EQ(open_external_target(launcher, gone_target).error(), "external path does not exist");
  EXPECT_EQ(open_external_target(launcher, turned_target).error(), "external path is an executable or launcher");
  EXPECT_TRUE(launcher.launches().empty());
}

TEST(ExternalOpen, RevealAsksTheFileManagerThenFallsBackToTheFolder) {
  testing::TempDir tmp;
  const fs::path file = tmp / "a, b%.txt";
  write_file(file);
  fake::RecordingLauncher launcher;
  ASSERT_TRUE(open_external(launcher, file));
  const auto launches = launcher.launches();
  ASSERT_EQ(launches.size(), 1u);
  const LaunchCommand& show = launches[0].command;
  EXPECT_EQ(show.program, "dbus-send");
  ASSERT_FALSE(show.arguments.empty());
  const std::string uri = "file://" + tmp.path().string() + "/a%2C%20b%25.txt";
  EXPECT_EQ(show.arguments[show.arguments.size() - 2], "array:string:" + uri);
  EXPECT_NE(std::find(show.arguments.begin(), show.arguments.end(), "org.freedesktop.FileManager1.ShowItems"),
            show.arguments.end());
  ASSERT_TRUE(launches[0].fallback);
  EXPECT_EQ(*launches[0].fallback, (LaunchCommand{"xdg-open", {tmp.path().string()}}));
  EXPECT_EQ(open_external(launcher, "relative").error(), "external path must be absolute");
  EXPECT_EQ(open_external(launcher, tmp / "missing").error(), "external path does not exist");
  EXPECT_EQ(launcher.launches().size(), 1u);
}

TEST(ExternalOpen, LaunchFailureIsReported) {
  fake::RecordingLauncher launcher;
  launcher.refuse = true;
  EXPECT_EQ(open_external_target(launcher, ExternalTarget{ExternalTarget::Kind::Url, "https://x"}).error(),
            "could not launch the system opener: No such file or directory");
}

bool appears(const fs::path& path) {
  for (int i = 0; i < 500; ++i) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(SpawnLauncher, StartsFromAnArgumentVectorAndRunsTheFallbackOnFailure) {
  testing::TempDir tmp;
  SpawnLauncher launcher;
  // A shell would expand the quote and the semicolon; an argument vector
  // keeps them in the file name.
  const fs::path direct = tmp / "it's; fine";
  ASSERT_TRUE(launcher.launch({"touch", {direct.string()}}, std::nullopt));
  EXPECT_TRUE(appears(direct));

  const fs::path after_failure = tmp / "after-failure";
  ASSERT_TRUE(launcher.launch({"false", {}}, LaunchCommand{"touch", {after_failure.string()}}));
  EXPECT_TRUE(appears(after_failure));

  const fs::path after_missing = tmp / "after-missing";
  ASSERT_TRUE(launcher.launch({"morvane-no-such-program", {}}, LaunchCommand{"touch", {after_missing.string()}}));
  EXPECT_TRUE(appears(after_missing));

  const auto missing = launcher.launch({"morvane-no-such-program", {}}, std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
}

}  // namespace
}  // namespace morvane::desktop::external_open
