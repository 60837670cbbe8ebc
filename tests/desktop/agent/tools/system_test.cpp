#include <atomic>
#include <fstream>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/agent/tools/system.hpp"
#include "tests/desktop/agent/fake_ui.hpp"
#include "tests/support/temp_dir.hpp"

namespace morvane::desktop::agent_system {
namespace {

json::Value args(std::string_view text) { return json::parse(text).value(); }

TEST(ApprovalTexts, TitlesByTool) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"app_close", "Close Morvane?"},
      {"project_open", "Open this project draft?"},
      {"project_import_media", "Import this media file?"},
      {"system_reveal", "Reveal this path?"},
      {"system_open_external", "Open this outside Morvane?"},
      {"system_cache_list", "Let the assistant inspect cache usage?"},
      {"system_cache_clear", "Clear this cache?"},
      {"system_cache_relocate", "Move this cache?"},
      {"job_cancel", "Run job_cancel?"},
  };
  for (const auto& [tool, title] : cases) EXPECT_EQ(approval_title(tool), title) << tool;
}

TEST(ApprovalTexts, BodiesByTool) {
  const std::string draft_tail = "\n\nOpening this draft replaces the current session and may discard unsaved work.";
  struct Case {
    std::string_view tool;
    std::string arguments;
    std::string body;
  };
  const Case cases[] = {
      {"job_cancel", "{}", "No arguments."},
      {"job_cancel", R"({"job": {"id": 3}})", "{\n  \"job\": {\n    \"id\": 3\n  }\n}"},
      {"project_open", R"({"draft_id": "0a1b-ff"})", "Draft ID: 0a1b-ff" + draft_tail},
      {"project_open", R"({"draft_id": "0A1B"})", "Draft ID: <invalid draft ID>" + draft_tail},
      {"project_open", R"({"draft_id": 12})", "Draft ID: <invalid draft ID>" + draft_tail},
      {"project_open", R"({"draft_id": ""})", "Draft ID: <invalid draft ID>" + draft_tail},
      {"project_open", "{\"draft_id\": \"" + std::string(50, 'a') + "\"}", "Draft ID: <invalid draft ID>" + draft_tail},
      {"project_import_media", R"({"path": "/no/such/file.mp4"})",
       "Canonical file: <invalid media path>\n\nMorvane adds a reference to this file rather than copying the source. "
       "Moving or deleting it can make the media missing."},
      // Without a registry the cache tools fall back to the generic body.
      {"system_cache_clear", R"({"cache_id": "proxies"})", "{\n  \"cache_id\": \"proxies\"\n}"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(approval_body(c.tool, args(c.arguments), nullptr, std::nullopt), c.body) << c.tool << c.arguments;
  const std::string longest = "{\"draft_id\": \"" + std::string(49, 'a') + "\"}";
  EXPECT_EQ(approval_body("project_open", args(longest), nullptr, std::nullopt),
            "Draft ID: " + std::string(49, 'a') + draft_tail);
}

TEST(ApprovalTexts, ImportShowsTheCanonicalPathThatPassesTheCheck) {
  testing::TempDir dir;
  const auto file = dir / "clip.mp4";
  { std::ofstream(file) << "x"; }
  const std::string tail =
      "\n\nMorvane adds a reference to this file rather than copying the source. Moving or deleting it can make the "
      "media missing.";
  json::Value arguments = json::Value::object();
  arguments["path"] = (dir.path() / "." / "clip.mp4").string();
  EXPECT_EQ(approval_body("project_import_media", arguments, nullptr, std::nullopt),
            "Canonical file: " + std::filesystem::canonical(file).string() + tail);
  // A preflight path wins, and goes through the same check.
  EXPECT_EQ(approval_body("project_import_media", arguments, nullptr, std::filesystem::path("/media/a.mov")),
            "Canonical file: /media/a.mov" + tail);
  EXPECT_EQ(approval_body("project_import_media", arguments, nullptr, std::filesystem::path("/media/../a.mov")),
            "Canonical file: <invalid media path>" + tail);
  EXPECT_EQ(approval_body("project_import_media", arguments, nullptr, std::filesystem::path("relative.mov")),
            "Canonical file: <invalid media path>" + tail);
}

TEST(ApprovalTexts, CacheBodiesReadTheLayout) {
  auto layout = storage::StorageLayout::create("/srv/morvane-cache");
  ASSERT_TRUE(layout.has_value());
  const storage::SharedStorageLayout shared(std::move(*layout));
  const auto proxies = storage::parse_cache_id("proxies").value();
  const auto proxies_path = current_cache_disk_path(shared, proxies);
  ASSERT_TRUE(proxies_path.has_value()) << proxies_path.error();

  EXPECT_EQ(approval_body("system_cache_clear", args(R"({"cache_id": "proxies"})"), &shared, std::nullopt),
            "Cache: Proxies\nLocation: " + proxies_path->string() +
                "\n\nClearing runs immediately and cannot be undone from Morvane.");
  EXPECT_EQ(approval_body("system_cache_clear", args(R"({"cache_id": "preview_frames"})"), &shared, std::nullopt),
            "Cache: Preview frames\nLocation: In-memory only\n\nClearing runs immediately and cannot be undone from "
            "Morvane.");
  EXPECT_EQ(approval_body("system_cache_clear", args(R"({"cache_id": "luts"})"), &shared, std::nullopt),
            "Cache: LUTs\n\nClearing is blocked because existing projects may reference files in this cache.");
  EXPECT_EQ(approval_body("system_cache_relocate", args(R"({"cache_id": "proxies", "destination": "/big/p"})"), &shared,
                          std::nullopt),
            "Cache: Proxies\nCurrent path: " + proxies_path->string() +
                "\nRequested destination: /big/p\n\nThe move may be refused when projects reference cache-owned "
                "files.");
  // A memory cache has no current path: the generic body.
  EXPECT_EQ(approval_body("system_cache_relocate", args(R"({"cache_id": "preview_frames", "destination": "/x"})"),
                          &shared, std::nullopt),
            "{\n  \"cache_id\": \"preview_frames\",\n  \"destination\": \"/x\"\n}");
  EXPECT_EQ(current_cache_disk_path(shared, storage::parse_cache_id("preview_frames").value()).error(),
            "memory cache has no disk path");
}

TEST(ApprovalTexts, BodiesAreCutAt2000Characters) {
  const std::string exact(2000, 'b');
  EXPECT_EQ(cut_approval_body(exact), exact);
  EXPECT_EQ(cut_approval_body(exact + "c"), exact + "\u2026");
  // Characters, not bytes: 2001 two-byte characters keep 2000 of them.
  std::string wide;
  for (int i = 0; i < 2001; ++i) wide += "\u00e9";
  EXPECT_EQ(cut_approval_body(wide), wide.substr(0, 4000) + "\u2026");
  // Through the generic body: an argument that makes a long body.
  json::Value long_args = json::Value::object();
  long_args["text"] = std::string(3000, 'x');
  const std::string body = approval_body("job_cancel", long_args, nullptr, std::nullopt);
  EXPECT_EQ(body.size(), 2000 + std::string("\u2026").size());
}

TEST(PathPieces, DotPiecesAndNulBytes) {
  const std::pair<std::string_view, bool> cases[] = {
      {"", false},           {".", true},        {"..", true},      {"a/./b", true},
      {"a/../b", true},      {"a/.", true},      {"./a", true},     {"a\\..\\b", true},
      {"\\\\.\\pipe", true}, {"a/.../b", false}, {"a//b", false},   {"/a/b/", false},
      {".hidden/x", false},  {"a/. /b", false},  {"a/ ./b", false}, {"...", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(has_dot_path_piece(text), expected) << text;
  EXPECT_FALSE(contains_nul_byte(""));
  EXPECT_FALSE(contains_nul_byte("/a/b"));
  EXPECT_TRUE(contains_nul_byte(std::string_view("/a\0b", 4)));
}

TEST(JsonValues, CloneAndStrictEquality) {
  const json::Value original = args(R"({"a": [1, -2, 1.5, "s", null, true], "b": {"c": {}}})");
  const json::Value copy = clone_json_value(original);
  EXPECT_TRUE(json_value_eq(original, copy));

  const std::pair<std::string_view, std::string_view> different[] = {
      {"1", "1.0"},  // an integer and a float of the same value
      {"-1", "-1.0"},
      {"[1, 2]", "[1]"},
      {R"({"a": 1})", R"({"b": 1})"},
      {R"({"a": 1})", R"({"a": 1, "b": 2})"},
      {R"("a")", R"("A")"},
      {"true", "1"},
      {"null", "false"},
  };
  for (const auto& [a, b] : different) EXPECT_FALSE(json_value_eq(args(a), args(b))) << a << " vs " << b;
  EXPECT_TRUE(json_value_eq(args("1.0"), args("1.0")));
  EXPECT_TRUE(json_value_eq(args(R"({"b": [2], "a": 1})"), args(R"({"a": 1, "b": [2]})")));
}

TEST(ApprovalCard, ShowsConfirmsAndHides) {
  agent::fake::Panel panel;
  ASSERT_TRUE(
      request_system_tool_approval(panel.handle, 7, "app_close", json::Value::object(), nullptr, std::nullopt));
  auto shown = panel.read();
  EXPECT_TRUE(shown.approval_visible);
  EXPECT_EQ(shown.approval_title, "Close Morvane?");
  EXPECT_EQ(shown.approval_body, "No arguments.");
  EXPECT_EQ(shown.approval_request_id, 7U);

  hide_approval_prompt(panel.handle);
  auto hidden = panel.read();
  EXPECT_FALSE(hidden.approval_visible);
  EXPECT_EQ(hidden.approval_title, "");
  EXPECT_EQ(hidden.approval_body, "");
  EXPECT_EQ(hidden.approval_request_id, 0U);
}

TEST(ApprovalCard, FailuresToShow) {
  agent::fake::Panel panel;
  panel.ui->refuse = true;
  EXPECT_EQ(show_approval_prompt(panel.handle, {"t", "b"}).error(),
            "could not show system tool approval: the event loop has ended");
  panel.ui->refuse = false;

  // The panel gone while the closure was queued: the closure answers false.
  agent::fake::Panel closed;
  closed.ui->run([&] { closed.state.reset(); });
  EXPECT_EQ(show_approval_prompt(closed.handle, {"t", "b"}).error(),
            "could not show system tool approval because the UI is closed");

  // The closure dropped unrun.
  class Dropper final : public UiPoster {
   public:
    std::expected<void, EventLoopError> post(UiClosure) override { return {}; }
    bool on_ui_thread() const override { return false; }
  };
  agent::AssistantUiHandle dropped{std::make_shared<Dropper>(), {}};
  EXPECT_EQ(show_approval_prompt(dropped, {"t", "b"}).error(),
            "system tool approval UI closed before it could be shown");
}

TEST(ApprovalWait, AnswersForTheRequestIdOnly) {
  auto [tx, rx] = channel<ApprovalReply>();
  std::atomic<bool> cancel = false;
  // A late click for an earlier request is skipped.
  ASSERT_TRUE(tx.send({6, 1}));
  ASSERT_TRUE(tx.send({7, 0}));
  EXPECT_EQ(wait_for_approval_reply(rx, 7, cancel), ApprovalOutcome::Approved);
  ASSERT_TRUE(tx.send({8, 1}));
  EXPECT_EQ(wait_for_approval_reply(rx, 8, cancel), ApprovalOutcome::Declined);

  cancel = true;
  ASSERT_TRUE(tx.send({9, 0}));
  EXPECT_EQ(wait_for_approval_reply(rx, 9, cancel), ApprovalOutcome::Cancelled);
  cancel = false;
  (void)rx.try_recv();

  // A cancel raised while waiting ends the wait; a long slice shows it is
  // read between slices, not by a deadline.
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    cancel = true;
  });
  EXPECT_EQ(wait_for_approval_reply(rx, 10, cancel, std::chrono::milliseconds(10)), ApprovalOutcome::Cancelled);
  stopper.join();
  cancel = false;

  { auto gone = std::move(tx); }
  EXPECT_EQ(wait_for_approval_reply(rx, 11, cancel), ApprovalOutcome::Closed);
}

}  // namespace
}  // namespace morvane::desktop::agent_system
