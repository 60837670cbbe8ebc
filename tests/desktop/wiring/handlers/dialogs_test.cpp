// The dialog tasks: what each asks the provider for and what each choice
// sends or changes.

#include <gtest/gtest.h>

#include <fstream>

#include "desktop/wiring/dialogs.hpp"
#include "tests/desktop/wiring/handlers/fake_dialogs.hpp"
#include "tests/desktop/wiring/handlers/rig.hpp"
#include "tests/desktop/wiring/handlers/template_pick_fixture.hpp"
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
  auto record = std::make_shared<templates::TemplatesState>();
  ASSERT_TRUE(template_media_dialog(dialogs, testing::template_pick_task(rig.preview, record, 3)));
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_EQ(dialogs.requests[0].kind, DialogRequest::Kind::OpenFiles);
  EXPECT_EQ(dialogs.requests[0].title, "Choose up to 3 clips, in slot order");
  EXPECT_EQ(dialogs.requests[0].filters,
            (std::vector<FileFilter>{{"Media", {"mp4", "mov", "mkv", "webm", "m4v", "png", "jpg", "jpeg", "webp"}}}));
  const std::vector<std::filesystem::path> chosen = {"/1.mp4", "/2.mp4", "/3.png", "/4.mp4", "/5.mp4"};
  dialogs.answer(chosen);
  EXPECT_EQ(record->items[0].install_state, "");

  // The apply thread saves the project, then applies the first file of each slot.
  auto save = rig.commands.recv_for(std::chrono::seconds(60));
  ASSERT_TRUE(save);
  EXPECT_TRUE(save->is<C::SaveProject>());
  auto apply = rig.commands.recv_for(std::chrono::seconds(60));
  ASSERT_TRUE(apply);
  const auto* applied = apply->get_if<C::ApplyTemplate>();
  ASSERT_NE(applied, nullptr);
  EXPECT_EQ(applied->path, "/templates/trip/template.morvanet");
  ASSERT_EQ(applied->picks.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(applied->picks[i].path, chosen[i]);

  dialogs.refuse = "no loop";
  auto refused = template_media_dialog(dialogs, testing::template_pick_task(rig.preview, record, 1));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "no loop");
}

TEST(TemplateDialog, CancelClearsTheCardAndAppliesNothing) {
  WindowRig rig;
  FakeDialogs dialogs;
  auto record = std::make_shared<templates::TemplatesState>();
  bool finished = false;
  ASSERT_TRUE(
      template_media_dialog(dialogs, testing::template_pick_task(rig.preview, record, 2), [&] { finished = true; }));
  dialogs.answer({});
  EXPECT_EQ(record->items[0].install_state, "");
  EXPECT_TRUE(finished);
  // The apply thread would have sent at once; a later send proves nothing came before it.
  (void)rig.preview.send(C::Undo{});
  auto next = rig.commands.recv_for(std::chrono::seconds(60));
  ASSERT_TRUE(next);
  EXPECT_TRUE(next->is<C::Undo>());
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
