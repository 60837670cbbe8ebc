// Session switching, the draft list, the age text and the drop hover reset.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/channel.hpp"
#include "desktop/drafts/api.hpp"
#include "desktop/wiring/cache_ui.hpp"
#include "desktop/wiring/session.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using namespace morvane;
using namespace morvane::desktop;
using namespace std::chrono_literals;
using morvane::testing::TempDir;
using preview_worker::PreviewCommand;
using preview_worker::PreviewWorkerHandle;

TEST(FormatRelativeAge, CountsWholeUnitsAndNeverGoesNegative) {
  const auto now = std::chrono::system_clock::now();
  struct Case {
    std::chrono::seconds age;
    const char* text;
  };
  const Case cases[] = {
      {0s, "just now"},           {59s, "just now"},             // below a minute
      {60s, "1 minute ago"},      {119s, "1 minute ago"},        // integer division keeps the singular
      {120s, "2 minutes ago"},    {3599s, "59 minutes ago"},     //
      {3600s, "1 hour ago"},      {7199s, "1 hour ago"},         //
      {86399s, "23 hours ago"},   {86400s, "1 day ago"},         //
      {172799s, "1 day ago"},     {90 * 86400s, "90 days ago"},  // no unit above the day
      {-30s, "just now"},         {-5 * 86400s, "just now"},     // modified in the future
  };
  for (const Case& c : cases)
    EXPECT_EQ(session::format_relative_age(now - c.age, now), c.text) << c.age.count() << " s";
}

// The worker's channel as the switching code sees it; the test reads what was sent.
struct Worker {
  Receiver<PreviewCommand> rx;
  PreviewWorkerHandle handle;

  static Worker make() {
    auto [tx, rx] = channel<PreviewCommand>();
    return Worker{std::move(rx), PreviewWorkerHandle(std::move(tx))};
  }

  std::vector<PreviewCommand> drain() {
    std::vector<PreviewCommand> sent;
    while (auto command = rx.try_recv()) sent.push_back(std::move(*command));
    return sent;
  }
};

class RecordingTasks final : public session::ProjectFileTasks {
 public:
  std::expected<void, std::string> spawn_open_project_file(PreviewWorkerHandle,
                                                           std::shared_ptr<session::SessionContext> context) override {
    ++spawned;
    last_context = std::move(context);
    if (refuse) return std::unexpected(std::string("the event loop has ended"));
    return {};
  }
  int spawned = 0;
  bool refuse = false;
  std::shared_ptr<session::SessionContext> last_context;
};

TEST(SwitchSession, NewSavesTheOldProjectThenBindsTheNewOneToAFreshDraft) {
  TempDir dir;
  auto worker = Worker::make();
  auto context = std::make_shared<session::SessionContext>();
  context->draft_root = dir / "projects";

  session::switch_session(worker.handle, context, session::NewProject{});

  auto sent = worker.drain();
  ASSERT_EQ(sent.size(), 3U);
  ASSERT_TRUE(sent[0].is<PreviewCommand::SaveProject>());
  EXPECT_FALSE(sent[0].get_if<PreviewCommand::SaveProject>()->path.has_value());
  EXPECT_TRUE(sent[1].is<PreviewCommand::NewSession>());
  ASSERT_TRUE(sent[2].is<PreviewCommand::SaveProject>());
  const auto& bound = sent[2].get_if<PreviewCommand::SaveProject>()->path;
  ASSERT_TRUE(bound.has_value());
  EXPECT_EQ(bound->filename(), "project.morvane");
  EXPECT_TRUE(std::filesystem::is_directory(bound->parent_path())) << "the draft folder exists before the save";
}

TEST(SwitchSession, NewWithoutADraftSendsNothingAndLogs) {
  TempDir dir;
  std::ofstream(dir / "projects") << "a file where the draft root should be";
  auto worker = Worker::make();
  auto context = std::make_shared<session::SessionContext>();
  context->draft_root = dir / "projects";

  session::switch_session(worker.handle, context, session::NewProject{});

  EXPECT_TRUE(worker.drain().empty()) << "the current project stays open and unsaved";
  const auto lines = morvane::testing::captured_logs("couldn't create a new project: ");
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("ERROR morvane_desktop::wiring::session"), std::string::npos) << lines.back();
}

TEST(SwitchSession, OpenProtectsTheTargetsDownloadsBeforeSavingAndOpening) {
  auto worker = Worker::make();
  auto context = std::make_shared<session::SessionContext>();
  std::vector<std::string> order;
  context->protect_target_downloads = [&](const std::filesystem::path& project) {
    order.push_back("protect " + project.string());
    EXPECT_TRUE(worker.drain().empty()) << "protection comes before any command";
  };
  const std::filesystem::path target = "/drafts/abc/project.morvane";

  session::switch_session(worker.handle, context, session::OpenProject{target});

  EXPECT_EQ(order, std::vector<std::string>{"protect /drafts/abc/project.morvane"});
  auto sent = worker.drain();
  ASSERT_EQ(sent.size(), 2U);
  ASSERT_TRUE(sent[0].is<PreviewCommand::SaveProject>());
  EXPECT_FALSE(sent[0].get_if<PreviewCommand::SaveProject>()->path.has_value());
  ASSERT_TRUE(sent[1].is<PreviewCommand::OpenProject>());
  EXPECT_EQ(sent[1].get_if<PreviewCommand::OpenProject>()->path, target);
}

TEST(SwitchSession, PickHandsTheDialogTaskToTheEventLoopAndLogsARefusal) {
  auto worker = Worker::make();
  auto tasks = std::make_shared<RecordingTasks>();
  auto context = std::make_shared<session::SessionContext>();
  context->tasks = tasks;

  session::switch_session(worker.handle, context, session::PickProject{});
  EXPECT_EQ(tasks->spawned, 1);
  EXPECT_EQ(tasks->last_context, context) << "the task shares the application context";
  EXPECT_TRUE(worker.drain().empty()) << "nothing is sent before a file is chosen";

  tasks->refuse = true;
  session::switch_session(worker.handle, context, session::PickProject{});
  EXPECT_FALSE(morvane::testing::captured_logs("failed to open import dialog: the event loop has ended").empty());
  EXPECT_TRUE(worker.drain().empty());
  tasks->last_context.reset();  // the context holds the tasks
}

TEST(RefreshDraftList, ReplacesTheRowsNewestFirstAndEmptiesThemOnFailure) {
  TempDir dir;
  const auto root = dir / "projects";
  auto first = drafts::create_draft_directory(root);
  ASSERT_TRUE(first.has_value()) << first.error().message();
  std::ofstream(first->project_path) << "{}";
  auto second = drafts::create_draft_directory(root);
  ASSERT_TRUE(second.has_value()) << second.error().message();
  std::ofstream(second->project_path) << "{}";
  auto listed = drafts::read_draft_entries(root);
  ASSERT_TRUE(listed.has_value());

  auto editor = std::make_shared<EditorState>();
  editor->projects = {DraftRow{"stale", "/gone", "1 day ago"}};
  const auto window = UiHandle<EditorState>::bind_here(editor);
  session::refresh_draft_list(window, root);

  ASSERT_EQ(editor->projects.size(), listed->size());
  for (std::size_t i = 0; i < listed->size(); ++i) {
    EXPECT_EQ(editor->projects[i].name, (*listed)[i].name);
    EXPECT_EQ(editor->projects[i].project_path, (*listed)[i].project_path.string());
    EXPECT_EQ(editor->projects[i].age, "just now");
  }

  std::filesystem::remove_all(root);
  std::ofstream(root) << "not a folder";
  session::refresh_draft_list(window, root);
  EXPECT_TRUE(editor->projects.empty());
  EXPECT_FALSE(morvane::testing::captured_logs("draft listing failed").empty());
}

class CountingTimer final : public cache_ui::HoverTimer {
 public:
  void stop() override { ++stops; }
  int stops = 0;
};

TEST(ClearDropHover, HidesTheOverlayAndIsIdempotent) {
  auto layout = std::make_shared<LayoutState>();
  *layout = LayoutState{true, true, 4, 120.5F, 33.0F};
  auto timer = std::make_shared<CountingTimer>();
  cache_ui::DropHover hover{timer, 3, 1, UiHandle<LayoutState>::bind_here(layout)};

  for (int round = 1; round <= 2; ++round) {
    cache_ui::clear_drop_hover(hover);
    EXPECT_EQ(timer->stops, round);
    EXPECT_EQ(hover.supported_files, 0);
    EXPECT_EQ(hover.unsupported_files, 0);
    EXPECT_FALSE(layout->drop_overlay_visible);
    EXPECT_FALSE(layout->drop_zone_active);
    EXPECT_EQ(layout->drop_file_count, 0);
    EXPECT_EQ(layout->drop_hover_x, -1.0F);
    EXPECT_EQ(layout->drop_hover_y, -1.0F);
  }
}

TEST(ClearDropHover, OffTheUiThreadOnlyResetsTheCounters) {
  auto layout = std::make_shared<LayoutState>();
  layout->drop_overlay_visible = true;
  layout->drop_file_count = 2;
  cache_ui::DropHover hover{nullptr, 2, 0, UiHandle<LayoutState>(layout, std::thread::id())};
  cache_ui::clear_drop_hover(hover);
  EXPECT_EQ(hover.supported_files, 0);
  EXPECT_TRUE(layout->drop_overlay_visible);
  EXPECT_EQ(layout->drop_file_count, 2);
}

}  // namespace
