// The dialog tasks: what each asks the provider for and what each choice
// sends or changes.

#include <gtest/gtest.h>

#include <fstream>

#include "desktop/dialogs.hpp"
#include "tests/desktop/wiring_handlers/fake_dialogs.hpp"
#include "tests/desktop/wiring_handlers/rig.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"

namespace morvane::desktop {
namespace {

using testing::C;
using testing::FakeDialogs;
using testing::WindowRig;

TEST(ExportDialog, StartsFromTheCurrentDestination) {
  morvane::testing::TempDir dir;
  const DialogRequest empty = export_destination_request("");
  EXPECT_EQ(empty.kind, DialogRequest::Kind::SaveFile);
  EXPECT_EQ(empty.file_name, "untitled.mp4");
  EXPECT_FALSE(empty.folder.has_value());
  EXPECT_EQ(empty.filters, (std::vector<FileFilter>{{"MP4 video", {"mp4"}}}));
  const DialogRequest gone = export_destination_request("/no/such/folder/cut.mp4");
  EXPECT_FALSE(gone.folder.has_value());
  EXPECT_EQ(gone.file_name, "cut.mp4");
  const DialogRequest here = export_destination_request(dir.path() / "final.mov");
  EXPECT_EQ(here.folder, dir.path());
  EXPECT_EQ(here.file_name, "final.mov");

  WindowRig rig;
  FakeDialogs dialogs;
  rig.globals().export_state().set_destination(QStringLiteral("/no/such/a.mp4"));
  ASSERT_TRUE(export_destination_dialog(dialogs, rig.ref));
  EXPECT_EQ(dialogs.requests.back().file_name, "a.mp4");
  dialogs.answer({"/out/b.mkv"});  // not forced to .mp4
  EXPECT_EQ(rig.globals().export_state().destination(), QStringLiteral("/out/b.mkv"));
}

TEST(TemplateDialog, KeepsOneFilePerSlotAndClearsTheCardState) {
  WindowRig rig;
  FakeDialogs dialogs;
  rig.globals().templates().set_items(
      {QVariantMap{{QStringLiteral("id"), QStringLiteral("tpl")}, {QStringLiteral("state"), QStringLiteral("picking")}}});
  std::vector<std::filesystem::path> applied;
  start_template_pick(dialogs, rig.ref,
                      {"tpl", 0, 3, [&](std::vector<std::filesystem::path> files) -> std::expected<void, std::string> {
                         applied = std::move(files);
                         return {};
                       }});
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_EQ(dialogs.requests[0].title, "Choose up to 3 clips, in slot order");
  EXPECT_EQ(template_pick_title(1), "Choose a clip for the template's slot");
  dialogs.answer({"/1.mp4", "/2.mp4", "/3.png", "/4.mp4", "/5.mp4"});
  EXPECT_EQ(applied, (std::vector<std::filesystem::path>{"/1.mp4", "/2.mp4", "/3.png"}));
  EXPECT_EQ(rig.globals().templates().items()[0].toMap().value(QStringLiteral("state")).toString(), QString());

  dialogs.refuse = "no loop";
  start_template_pick(dialogs, rig.ref, {"tpl", 0, 1, nullptr});
  EXPECT_FALSE(morvane::testing::captured_logs("failed to open template pick dialog: no loop").empty());
}

TEST(CacheMoveDialog, OnlyTheLatestOperationActs) {
  WindowRig rig;
  FakeDialogs dialogs;
  auto counter = std::make_shared<std::atomic<std::uint64_t>>(5);
  std::vector<std::filesystem::path> moved;
  std::vector<std::string> finished;
  const auto task = [&](std::optional<std::string> folder, std::uint64_t ticket) {
    return CacheMoveTask{"Proxies", std::nullopt, std::move(folder), counter, ticket,
                         [&](const std::filesystem::path& target) -> std::expected<void, std::string> {
                           moved.push_back(target);
                           if (target.parent_path() == "/refused") return std::unexpected(std::string("no threads"));
                           return {};
                         },
                         [&](std::string error) { finished.push_back(std::move(error)); }};
  };

  ASSERT_TRUE(cache_move_dialog(dialogs, rig.ref, task(std::nullopt, 5)));
  EXPECT_EQ(dialogs.requests.back().title, "Choose a parent folder for Proxies");
  dialogs.answer({"/big"});
  EXPECT_EQ(finished, (std::vector<std::string>{"cache target is not relocatable"}));

  ASSERT_TRUE(cache_move_dialog(dialogs, rig.ref, task("proxies", 5)));
  counter->store(6);  // another cache operation started meanwhile
  dialogs.answer({"/big"});
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(finished.size(), 1U);

  ASSERT_TRUE(cache_move_dialog(dialogs, rig.ref, task("proxies", 6)));
  dialogs.answer({});
  ASSERT_TRUE(cache_move_dialog(dialogs, rig.ref, task("proxies", 6)));
  dialogs.answer({"/refused"});
  ASSERT_TRUE(cache_move_dialog(dialogs, rig.ref, task("proxies", 6)));
  dialogs.answer({"/big"});
  EXPECT_EQ(moved, (std::vector<std::filesystem::path>{"/refused/proxies", "/big/proxies"}));
  EXPECT_EQ(finished, (std::vector<std::string>{"cache target is not relocatable", "", "Cache move could not start."}));
}

TEST(OpenProjectDialog, ImportsThenSavesAndOpens) {
  WindowRig rig;
  FakeDialogs dialogs;
  std::vector<std::filesystem::path> protected_drafts;
  OpenProjectHooks hooks{
      [](const std::filesystem::path& file) -> std::expected<std::filesystem::path, std::string> {
        if (file == "/bad.morvane") return std::unexpected(std::string("not a project"));
        return std::filesystem::path("/drafts/new");
      },
      [&](const std::filesystem::path& draft) { protected_drafts.push_back(draft); }};
  ASSERT_TRUE(open_project_dialog(dialogs, rig.preview, hooks));
  EXPECT_EQ(dialogs.requests.back().filters, (std::vector<FileFilter>{{"Morvane project", {"morvane"}}}));
  dialogs.answer({"/bad.morvane"});
  EXPECT_TRUE(rig.drained().empty());
  EXPECT_FALSE(morvane::testing::captured_logs("couldn't import /bad.morvane: not a project").empty());

  ASSERT_TRUE(open_project_dialog(dialogs, rig.preview, hooks));
  dialogs.answer({"/good.morvane"});
  auto sent = rig.drained();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_FALSE(sent[0].get_if<C::SaveProject>()->path.has_value());
  EXPECT_EQ(sent[1].get_if<C::OpenProject>()->path, "/drafts/new");
  EXPECT_EQ(protected_drafts, (std::vector<std::filesystem::path>{"/drafts/new"}));
}

}  // namespace
}  // namespace morvane::desktop
