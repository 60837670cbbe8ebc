// The agent host start-up hands the assistant thread, over a real
// (offscreen) main window.

#include "desktop/wiring/agent_host.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>

#include "core/channel.hpp"
#include "tests/desktop/wiring/app/app_support.hpp"

namespace morvane::desktop::app {
namespace {

TEST(ProgramAgentHost, OffersTheProjectAppAndSenseTools) {
  testing::test_app();
  auto made = MainWindow::create();
  ASSERT_TRUE(made.has_value()) << made.error();
  auto preview = channel<preview_worker::PreviewCommand>();
  ProgramAgentHost host = program_agent_host(**made, std::make_shared<EditorState>(), nullptr,
                                             preview_worker::PreviewWorkerHandle(preview.first), std::nullopt,
                                             jobs::JobRegistry::create(), "/profile/config.toml", {});
  ASSERT_TRUE(host.app.window);
  ASSERT_TRUE(host.context.make_tool_host);
  ASSERT_TRUE(host.context.senses);
  EXPECT_EQ(host.context.settings_path, std::filesystem::path("/profile/config.toml"));

  auto approvals = channel<agent::ApprovalReply>();
  auto tools = host.context.make_tool_host(agent::ToolHostInputs{
      preview_worker::PreviewWorkerHandle(preview.first), {}, approvals.second,
      std::make_shared<std::atomic<std::uint64_t>>(0), std::make_shared<std::atomic<std::uint64_t>>(0)});
  ASSERT_TRUE(tools);
  std::set<std::string> names;
  for (const auto& spec : tools->host_tool_specs()) names.insert(spec.name);
  for (const char* name : {"app_state", "app_seek", "app_close", "project_list_drafts", "project_save",
                           "project_import_media", "job_list", "system_cache_list"})
    EXPECT_TRUE(names.contains(name)) << name;

  // The media sense tools come with the host, for the whole run.
  std::set<std::string> senses;
  for (const auto& spec : host.context.senses->specs()) senses.insert(spec.name);
  EXPECT_EQ(senses, (std::set<std::string>{"media_timeline_map", "media_preview_frame", "media_pool_sheet",
                                           "media_asset_frame", "media_asset_strip"}));
}

}  // namespace
}  // namespace morvane::desktop::app
