#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <fmt/format.h>

#include "desktop/agent/chat_store.hpp"
#include "desktop/agent/run.hpp"
#include "desktop/agent/tools/project.hpp"
#include "render/engine_services.hpp"
#include "tests/decoder/media_fixtures.hpp"
#include "tests/desktop/agent/fake_ui.hpp"
#include "tests/desktop/preview_worker/support.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"

namespace morvane::desktop::agent {
namespace {

namespace fs = std::filesystem;
using morvane::testing::TempDir;
using preview_worker::PreviewCommand;
using preview_worker::PreviewWorkerHandle;

std::string sse_data(const json::Value& value) { return "data: " + value.dump() + "\n\n"; }

std::string tool_call_turn(const std::string& id, const std::string& name, const std::string& arguments) {
  const json::Value call = {
      {"index", 0}, {"id", id}, {"type", "function"}, {"function", {{"name", name}, {"arguments", arguments}}}};
  return sse_data(json::Value{{"choices", {{{"delta", {{"tool_calls", {call}}}}}}}}) +
         "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"tool_calls\"}]}\n\ndata: [DONE]\n\n";
}

std::string text_turn(const std::string& text) {
  return sse_data(json::Value{{"choices", {{{"delta", {{"content", text}}}}}}}) +
         "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\n\ndata: [DONE]\n\n";
}

// A Chat Completions endpoint on 127.0.0.1 whose answers a test scripts
// from the request bodies it receives.
class ChatServer {
 public:
  using Script = std::function<std::string(int turn, const std::string& body)>;
  explicit ChatServer(Script script) : script_(std::move(script)) {
    server_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      int turn = 0;
      {
        std::lock_guard lock(mutex_);
        turn = static_cast<int>(bodies_.size());
        bodies_.push_back(req.body);
      }
      res.set_content(script_(turn, req.body), "text/event-stream");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~ChatServer() {
    server_.stop();
    thread_.join();
  }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }
  std::size_t requests() {
    std::lock_guard lock(mutex_);
    return bodies_.size();
  }

 private:
  Script script_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> bodies_;
};

// The assistant thread on a fake UI, with its settings and extensions in a
// temporary folder.
struct AgentRig {
  explicit AgentRig(PreviewWorkerHandle preview, std::string settings_text = "") {
    std::ofstream(dir / "config.toml") << settings_text;
    AgentHostContext host;
    host.settings_path = dir / "config.toml";
    host.agent_data_dir = dir / "agent";
    host.make_render = engine::testing::cpu_render(&render);
    auto spawned = spawn_agent_worker(std::move(preview), panel.handle, std::move(host));
    EXPECT_TRUE(spawned.has_value());
    worker.emplace(std::move(*spawned));
  }
  ~AgentRig() { finish(); }

  void send(AgentRequest request) { ASSERT_TRUE(worker->handle.requests.send(std::move(request))); }
  void prompt(std::string text, bool dry_run = false) {
    send(AgentRequest{AgentRequest::Prompt{PromptRequest{{}, std::move(text), dry_run}}});
  }
  // Every request served: drops the handle and joins the thread.
  void finish() {
    if (!worker) return;
    { auto gone = std::move(worker->handle); }
    worker->thread.join();
    worker.reset();
  }

  TempDir dir;
  fake::Panel panel;
  engine::testing::RenderLog render;
  std::optional<AgentWorker> worker;
};

// A preview worker handle whose worker never existed.
PreviewWorkerHandle no_preview_worker() { return PreviewWorkerHandle(channel<PreviewCommand>().first); }

std::vector<std::string> rows_of_kind(const std::vector<PersistedTranscriptEntry>& rows, std::string_view kind) {
  std::vector<std::string> out;
  for (const auto& row : rows)
    if (row.kind == kind) out.push_back(row.text);
  return out;
}

std::vector<fs::path> stored_chats(const fs::path& project) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(project.parent_path() / "agent-chats", ec))
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  return files;
}

TEST(AgentRun, TheLiveWorkerImportsMediaForTheAssistant) {
  // The worker probes imported files itself; without a prober every import
  // would fail as unsupported.
  preview_worker::testing::WorkerRig live;
  live.start();
  TempDir media_dir;
  decoder::testing::VideoFixture fixture;
  fixture.frames = 30;
  decoder::testing::write_test_video(media_dir / "clip.mp4", fixture);
  std::atomic<bool> cancel = false;
  auto imported = agent_project::request_import_media(live.handle, media_dir / "clip.mp4", cancel);
  ASSERT_TRUE(imported.has_value()) << imported.error();
  const auto project = live.handle.snapshot_project();
  ASSERT_TRUE(project.has_value());
  EXPECT_EQ(project->media_iter().size(), 1U);
}

TEST(AgentRun, EditsOfAPromptReachTheLiveProjectAsOneUndoStep) {
  preview_worker::testing::WorkerRig live;
  live.start();
  // A project with one imported video, opened in the live worker.
  TempDir media_dir;
  decoder::testing::VideoFixture fixture;
  fixture.frames = 60;
  decoder::testing::write_test_video(media_dir / "clip.mp4", fixture);
  engine::testing::RenderLog offline_render;
  auto offline = engine::Engine::create_untitled(100, engine::testing::cpu_render(&offline_render));
  ASSERT_TRUE(offline.has_value());
  offline->prober = render::decoder_media_prober();
  using engine::ProjectAction;
  auto imported =
      offline->apply(engine::Action::Project{ProjectAction{ProjectAction::ImportMedia{media_dir / "clip.mp4"}}});
  ASSERT_TRUE(imported.has_value()) << imported.error().message();
  const std::string media = std::to_string(imported->get_if<engine::EngineOutcome::Imported>()->media.value);
  ASSERT_TRUE(
      offline->apply(engine::Action::Project{ProjectAction{ProjectAction::SaveProject{media_dir / "source.morvane"}}}));
  ASSERT_TRUE(live.handle.send(PreviewCommand{PreviewCommand::OpenProject{media_dir / "source.morvane"}}));
  const auto before = live.handle.snapshot_project();
  ASSERT_TRUE(before.has_value());

  ChatServer server([&](int turn, const std::string& body) {
    if (turn == 0) return tool_call_turn("c1", "add_track", R"({"kind":"video","name":"B roll"})");
    if (turn == 1) {
      const std::size_t at = body.rfind("(track ");
      const std::string track = body.substr(at + 7, body.find(')', at) - at - 7);
      return tool_call_turn(
          "c2", "add_clip",
          R"({"track":)" + track + R"(,"media":)" + media + R"(,"source_start":0,"source_duration":1,"start":0})");
    }
    return text_turn("Placed the clip.");
  });
  AgentRig rig(live.handle, "[ai]\nbase_url = \"" + server.base_url() + "\"\nmodel = \"m\"\n");
  const fs::path project = rig.dir / "film.morvane";
  send_initial_project(rig.worker->handle, project);
  rig.prompt("put the clip on a new track");
  rig.finish();

  const auto rows = rig.panel.rows();
  const auto actions = rows_of_kind(rows, "action");
  ASSERT_EQ(actions.size(), 2U) << ::testing::PrintToString(actions);
  EXPECT_TRUE(actions[0].starts_with("added video track 'b roll'")) << actions[0];
  EXPECT_EQ(rows_of_kind(rows, "applied"), std::vector<std::string>{"Applied 2 edits as one undo step."});
  EXPECT_EQ(rows_of_kind(rows, "error"), std::vector<std::string>{});
  EXPECT_EQ(rows_of_kind(rows, "user"), std::vector<std::string>{"put the clip on a new track"});
  const AssistantState state = rig.panel.read();
  EXPECT_FALSE(state.running);
  EXPECT_TRUE(state.plan_applied);
  EXPECT_TRUE(state.provider_configured);

  const auto after = live.handle.snapshot_project();
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->timeline.tracks.size(), before->timeline.tracks.size() + 1);
  EXPECT_EQ(after->timeline.clip_index.size(), before->timeline.clip_index.size() + 1);
  // Replayed as one phase: one history group, so one undo step.
  const auto replays = ::morvane::testing::captured_logs("agent plan applied");
  ASSERT_FALSE(replays.empty());
  EXPECT_NE(replays.back().find("steps=2 phases=1"), std::string::npos) << replays.back();
  ASSERT_TRUE(live.handle.send(PreviewCommand{PreviewCommand::Undo{}}));
  const auto undone = live.handle.snapshot_project();
  ASSERT_TRUE(undone.has_value());
  EXPECT_EQ(undone->timeline.tracks.size(), before->timeline.tracks.size()) << "one undo takes back both edits";
  EXPECT_EQ(undone->timeline.clip_index.size(), before->timeline.clip_index.size());

  const auto chats = stored_chats(project);
  ASSERT_EQ(chats.size(), 1U);
  const auto stored = load_agent_session(chats[0]);
  ASSERT_TRUE(stored.has_value()) << stored.error();
  EXPECT_FALSE(stored->history.empty());
  EXPECT_EQ(server.requests(), 3U);
  live.finish();
}

TEST(AgentRun, APreviewedPromptWaitsForApply) {
  preview_worker::testing::WorkerRig live;
  live.start();
  const auto before = live.handle.snapshot_project();
  ASSERT_TRUE(before.has_value());
  ChatServer server([&](int turn, const std::string&) {
    if (turn % 2 == 0) return tool_call_turn(fmt::format("c{}", turn), "add_track", R"({"kind":"video","name":"V"})");
    return text_turn("Staged.");
  });
  AgentRig rig(live.handle, "[ai]\nbase_url = \"" + server.base_url() + "\"\nmodel = \"m\"\n");
  send_initial_project(rig.worker->handle, rig.dir / "film.morvane");
  rig.prompt("add a track", true);
  rig.prompt("and another", true);
  // Both prompts are served once the card shows two planned edits.
  for (int i = 0; i < 6000 && rig.panel.read().plan_lines.size() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const AssistantState staged = rig.panel.read();
  EXPECT_TRUE(staged.plan_visible);
  ASSERT_EQ(staged.plan_lines.size(), 2U);
  EXPECT_EQ(live.handle.snapshot_project()->timeline.tracks.size(), before->timeline.tracks.size());

  rig.send(AgentRequest{AgentRequest::ApplyPlan{}});
  rig.finish();
  EXPECT_EQ(rows_of_kind(rig.panel.rows(), "applied"), std::vector<std::string>{"Applied 2 edits as one undo step."});
  EXPECT_FALSE(rig.panel.read().plan_visible);
  EXPECT_EQ(live.handle.snapshot_project()->timeline.tracks.size(), before->timeline.tracks.size() + 2);
  live.finish();
}

TEST(AgentRun, ANormalPromptDropsThePendingPreview) {
  preview_worker::testing::WorkerRig live;
  live.start();
  const auto before = live.handle.snapshot_project();
  ASSERT_TRUE(before.has_value());
  ChatServer server([&](int turn, const std::string&) {
    if (turn % 2 == 0) return tool_call_turn(fmt::format("c{}", turn), "add_track", R"({"kind":"video","name":"V"})");
    return text_turn("Done.");
  });
  AgentRig rig(live.handle, "[ai]\nbase_url = \"" + server.base_url() + "\"\nmodel = \"m\"\n");
  send_initial_project(rig.worker->handle, rig.dir / "film.morvane");
  rig.prompt("preview a track", true);
  rig.prompt("just add one");
  rig.finish();
  const auto rows = rig.panel.rows();
  EXPECT_EQ(rows_of_kind(rows, "status"), std::vector<std::string>{"Pending preview discarded."});
  EXPECT_EQ(rows_of_kind(rows, "applied"), std::vector<std::string>{"Applied 1 edit as one undo step."});
  // Only the second prompt's edit reached the live project.
  EXPECT_EQ(live.handle.snapshot_project()->timeline.tracks.size(), before->timeline.tracks.size() + 1);
  live.finish();
}

TEST(AgentRun, SlashCommandsExpandAndNameTheirCommand) {
  AgentRig rig(no_preview_worker(), "");
  fs::create_directories(rig.dir / "agent" / "commands");
  std::ofstream(rig.dir / "agent" / "commands" / "tidy.md") << "Tidy the timeline: $ARGUMENTS";
  rig.prompt("/tidy\u3000the intro");  // an ideographic space ends the name
  rig.prompt("/nothing here");
  rig.finish();
  const auto rows = rig.panel.rows();
  EXPECT_EQ(rows_of_kind(rows, "status"), std::vector<std::string>{"Expanded /tidy."});
  EXPECT_EQ(rows_of_kind(rows, "user"), (std::vector<std::string>{"/tidy\u3000the intro", "/nothing here"}));
}

TEST(AgentRun, WithoutAProviderThePromptEndsButTheChatIsSaved) {
  AgentRig rig(no_preview_worker(), "# nothing configured\n");
  const fs::path project = rig.dir / "film.morvane";
  send_initial_project(rig.worker->handle, project);
  rig.prompt("hello");
  rig.finish();
  const auto rows = rig.panel.rows();
  EXPECT_EQ(rows_of_kind(rows, "error"),
            std::vector<std::string>{"No AI provider configured. Add an endpoint and model in Settings (or an [ai] "
                                     "table in " +
                                     (rig.dir / "config.toml").string() + "), then send again."});
  const AssistantState state = rig.panel.read();
  EXPECT_FALSE(state.provider_configured);
  EXPECT_FALSE(state.running);
  EXPECT_EQ(state.settings_path_text, (rig.dir / "config.toml").string());
  ASSERT_EQ(stored_chats(project).size(), 1U);
  ASSERT_EQ(state.chat_ids.size(), 1U);
  EXPECT_EQ(stored_chats(project)[0].stem(), state.chat_ids[0]);
}

TEST(AgentRun, APromptWithoutAProjectStoresNothing) {
  AgentRig rig(no_preview_worker(), "");
  rig.prompt("hello");
  rig.finish();
  EXPECT_EQ(rows_of_kind(rig.panel.rows(), "user"), std::vector<std::string>{"hello"});
  const AssistantState state = rig.panel.read();
  EXPECT_TRUE(state.chat_ids.empty());
  std::vector<fs::path> left;
  for (const auto& entry : fs::recursive_directory_iterator(rig.dir.path())) left.push_back(entry.path());
  EXPECT_EQ(left, std::vector<fs::path>{rig.dir / "config.toml"});
}

TEST(AgentRun, RestoringTheCurrentChatOnlyRefreshesTheList) {
  AgentRig rig(no_preview_worker(), "");
  const fs::path project = rig.dir / "film.morvane";
  send_initial_project(rig.worker->handle, project);
  rig.prompt("first");
  // Wait for the prompt to be saved, then add a row the store does not have.
  const auto wait_saved = [&] {
    for (int i = 0; i < 2000 && stored_chats(project).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  wait_saved();
  ASSERT_EQ(stored_chats(project).size(), 1U);
  const std::string chat = stored_chats(project)[0].stem().string();
  const std::string saved_text = [&] {
    std::ifstream in(stored_chats(project)[0]);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  rig.panel.ui->run([&] { append_transcript_row(*rig.panel.state, {"status", "unsaved row", nullptr, 0.0F}); });
  rig.send(AgentRequest{AgentRequest::RestoreChat{chat}});
  rig.finish();
  const auto rows = rig.panel.rows();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back().text, "unsaved row");
  std::ifstream in(stored_chats(project)[0]);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), saved_text);
}

TEST(AgentRun, NewChatAndRestoreSwitchBetweenStoredChats) {
  AgentRig rig(no_preview_worker(), "");
  const fs::path project = rig.dir / "film.morvane";
  send_initial_project(rig.worker->handle, project);
  rig.prompt("first");
  for (int i = 0; i < 2000 && stored_chats(project).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(stored_chats(project).size(), 1U);
  const std::string first = stored_chats(project)[0].stem().string();

  rig.send(AgentRequest{AgentRequest::NewChat{}});
  rig.prompt("second");
  rig.send(AgentRequest{AgentRequest::RestoreChat{"../chat-1"}});  // not a chat id: refused
  rig.send(AgentRequest{AgentRequest::RestoreChat{first}});
  rig.finish();

  EXPECT_EQ(stored_chats(project).size(), 2U);
  const auto rows = rig.panel.rows();
  EXPECT_EQ(rows_of_kind(rows, "user"), std::vector<std::string>{"first"});
  const AssistantState state = rig.panel.read();
  ASSERT_EQ(state.chat_ids.size(), 2U);
  const auto at = std::find(state.chat_ids.begin(), state.chat_ids.end(), first) - state.chat_ids.begin();
  ASSERT_LT(static_cast<std::size_t>(at), state.chat_labels.size());
  EXPECT_EQ(state.selected_chat_label, state.chat_labels[static_cast<std::size_t>(at)]);
  const auto refused = ::morvane::testing::captured_logs("agent chat could not be restored");
  ASSERT_FALSE(refused.empty());
  EXPECT_NE(refused.back().find("chat_id=../chat-1"), std::string::npos) << refused.back();
}

TEST(AgentRun, AnUnreadableNewestChatIsNeverOverwritten) {
  TempDir folder;
  const fs::path project = folder / "film.morvane";
  fs::create_directories(folder / "agent-chats");
  const fs::path broken = folder / "agent-chats" / "chat-99999999999999.json";
  std::ofstream(broken) << "{ this is not a chat";

  AgentRig rig(no_preview_worker(), "");
  send_initial_project(rig.worker->handle, project);
  rig.prompt("after the failed restore");
  rig.finish();

  std::ifstream in(broken);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{ this is not a chat");
  const auto rows = rig.panel.rows();
  ASSERT_FALSE(rows_of_kind(rows, "error").empty());
  EXPECT_EQ(rows_of_kind(rows, "error").front(), "The previous agent conversation could not be restored.");
  const AssistantState state = rig.panel.read();
  ASSERT_FALSE(state.chat_ids.empty());
  EXPECT_NE(std::find(state.chat_ids.begin(), state.chat_ids.end(), "chat-99999999999999"), state.chat_ids.end());
  // The prompt's chat went to a fresh file beside the unreadable one.
  EXPECT_EQ(stored_chats(project).size(), 2U);
}

TEST(AgentRun, LoopEventsBecomeTranscriptRows) {
  fake::Panel panel;
  const ai::AgentEvent events[] = {
      {ai::AgentEvent::ReasoningDelta{"think"}},
      {ai::AgentEvent::ReasoningDelta{"ing"}},
      {ai::AgentEvent::TextDelta{"Hel"}},
      {ai::AgentEvent::TextDelta{"lo"}},
      {ai::AgentEvent::EditApplied{ai::AppliedEdit{{}, "split clip 3 at 1s"}}},
      {ai::AgentEvent::ToolActivity{"media_pool_sheet", "ok: 2 items"}},
      {ai::AgentEvent::TextDelta{"!"}},
  };
  for (const auto& event : events) forward_agent_event_to_ui(panel.handle, event);
  const std::vector<PersistedTranscriptEntry> expected = {
      {"reasoning", "thinking"},
      {"assistant", "Hello"},
      {"action", "split clip 3 at 1s"},
      {"action", "media_pool_sheet: ok: 2 items"},
      {"assistant", "!"},
  };
  EXPECT_EQ(panel.rows(), expected);
}

// ---- history trimming ----

std::vector<ai::AgentMessage> exchange(std::size_t user_bytes, std::size_t answer_bytes) {
  return {ai::UserMessage{std::string(user_bytes, 'u'), {}}, ai::AssistantMessage{std::string(answer_bytes, 'a'), {}}};
}

TEST(HistoryTrim, DropsWholeExchangesFromTheFrontAboveTheLimit) {
  std::vector<ai::AgentMessage> history = exchange(10000, 2000);
  for (auto& m : exchange(10000, 2000)) history.push_back(m);
  ASSERT_EQ(history_size(history), 24000U);
  trim_history(history);
  EXPECT_EQ(history.size(), 4U);  // exactly at the limit: kept

  auto larger = history;
  std::get<ai::AssistantMessage>(larger.back()).content += "x";
  trim_history(larger);
  ASSERT_EQ(larger.size(), 2U);
  EXPECT_EQ(std::get<ai::AssistantMessage>(larger.back()).content.size(), 2001U);

  // One exchange alone is never trimmed, however large.
  auto single = exchange(30000, 10);
  trim_history(single);
  EXPECT_EQ(single.size(), 2U);
}

TEST(HistoryTrim, CountsImagesAndToolCalls) {
  ai::ToolCall call{"c1", "split_clip", json::Value{{"clip", 3}}};
  ai::UserMessage user{"hi", {ai::ImageAttachment{"image/png", "x", std::make_shared<std::vector<std::uint8_t>>(100)}}};
  const std::vector<ai::AgentMessage> history = {user, ai::AssistantMessage{"", {call}},
                                                 ai::ToolResultMessage{"c1", "ok", {}}};
  EXPECT_EQ(history_size(history),
            2 + 100 + std::string("split_clip").size() + std::string(R"({"clip":3})").size() + 2);
}

}  // namespace
}  // namespace morvane::desktop::agent
