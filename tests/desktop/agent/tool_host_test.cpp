#include "desktop/agent/tool_host.hpp"

#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "tests/desktop/agent/fake_ui.hpp"
#include "tests/desktop/agent/recording_launcher.hpp"
#include "tests/desktop/cache_registry/fakes.hpp"
#include "tests/support/log_capture.hpp"

namespace morvane::desktop::agent {
namespace {

namespace fs = std::filesystem;
using ai::ToolEffect;

json::Value args(const std::string& text) { return json::Value::parse(text); }

// The `app` or `project` executor: offers names, records what ran.
class FakeExecutor final : public HostToolExecutor {
 public:
  explicit FakeExecutor(std::vector<std::pair<std::string, ToolEffect>> tools) {
    for (auto& [name, effect] : tools)
      specs_.push_back({name, name + " tool", args(R"({"type":"object"})"), effect});
  }
  std::vector<ai::HostToolSpec> specs() const override { return specs_; }
  std::expected<std::optional<ImportFileIdentity>, std::string> validate(std::string_view name,
                                                                        const json::Value& arguments,
                                                                        const ai::CancelFlag&) override {
    validated.emplace_back(name);
    if (arguments.contains("refuse")) return std::unexpected(std::string(name) + " arguments refused");
    if (name != "project_import_media") return std::nullopt;
    if (!arguments.contains("path")) return std::unexpected(std::string("project_import_media needs a path"));
    return ImportFileIdentity{arguments["path"].get<std::string>(), 1, 2, 3, 4};
  }
  std::expected<ai::ToolOutput, std::string> execute(std::string_view name, const json::Value&,
                                                     const std::optional<ImportFileIdentity>& approved,
                                                     const ai::CancelFlag&) override {
    executed.emplace_back(name);
    last_approved = approved;
    if (fail) return std::unexpected(std::string(name) + " failed");
    return ai::ToolOutput{"{}", {}};
  }

  std::vector<std::string> validated;
  std::vector<std::string> executed;
  std::optional<ImportFileIdentity> last_approved;
  bool fail = false;

 private:
  std::vector<ai::HostToolSpec> specs_;
};

std::shared_ptr<FakeExecutor> app_double() {
  std::vector<std::pair<std::string, ToolEffect>> tools = {{"app_state", ToolEffect::ReadOnly}};
  for (const char* name : {"app_playback", "app_seek", "app_loop_range", "app_timeline_zoom", "app_select_clip",
                           "app_panel", "app_theme", "app_window", "app_window_move", "app_window_resize"})
    tools.emplace_back(name, ToolEffect::Workspace);
  tools.emplace_back("app_close", ToolEffect::SystemWide);
  return std::make_shared<FakeExecutor>(tools);
}

std::shared_ptr<FakeExecutor> project_double() {
  return std::make_shared<FakeExecutor>(std::vector<std::pair<std::string, ToolEffect>>{
      {"project_list_drafts", ToolEffect::ReadOnly},
      {"project_save", ToolEffect::Workspace},
      {"project_open", ToolEffect::SystemWide},
      {"project_import_media", ToolEffect::SystemWide}});
}

// The real card presenter, counting what it showed.
class CountingPresenter final : public ApprovalPresenter {
 public:
  explicit CountingPresenter(AssistantUiHandle ui) : card_(std::move(ui)) {}
  std::expected<void, std::string> show(std::uint64_t request_id, std::string_view tool,
                                        const json::Value& arguments, const cache_registry::CacheRegistry* caches,
                                        const std::optional<ImportFileIdentity>& import) override {
    std::lock_guard lock(mutex_);
    shown_.emplace_back(tool);
    return card_.show(request_id, tool, arguments, caches, import);
  }
  void hide() override { card_.hide(); }
  std::vector<std::string> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  CardApprovalPresenter card_;
  std::mutex mutex_;
  std::vector<std::string> shown_;
};

// Plays the approval card from a test thread: once a request is pending and
// its card is up, it answers on the reply channel as the card's buttons do.
class CardPlayer {
 public:
  enum class Play { Run, Decline, StaleThenRun, Cancel, Close };

  CardPlayer(fake::Panel& panel, std::shared_ptr<std::atomic<std::uint64_t>> pending, Sender<ApprovalReply> replies,
             std::atomic<bool>& cancel, Play play)
      : thread_([&panel, pending, replies = std::optional(std::move(replies)), &cancel, play, this]() mutable {
          std::uint64_t answered = 0;
          while (!stop_) {
            const std::uint64_t id = pending->load();
            if (id == 0 || id == answered || !panel.read().approval_visible) {
              std::this_thread::sleep_for(std::chrono::milliseconds(2));
              continue;
            }
            answered = id;
            switch (play) {
              case Play::Run:
                (void)replies->send({id, 0});
                break;
              case Play::Decline:
                (void)replies->send({id, 1});
                break;
              case Play::StaleThenRun:
                (void)replies->send({id - 1, 1});
                (void)replies->send({id + 1, 1});
                std::this_thread::sleep_for(std::chrono::milliseconds(120));
                (void)replies->send({id, 0});
                break;
              case Play::Cancel:
                cancel = true;
                break;
              case Play::Close:
                replies.reset();
                break;
            }
          }
        }) {}
  ~CardPlayer() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct HostFixture {
  fake::Panel panel;
  std::pair<Sender<ApprovalReply>, Receiver<ApprovalReply>> channel = morvane::channel<ApprovalReply>();
  std::shared_ptr<std::atomic<std::uint64_t>> pending = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<std::atomic<std::uint64_t>> request_ids = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<CountingPresenter> presenter = std::make_shared<CountingPresenter>(panel.handle);
  std::shared_ptr<FakeExecutor> app = app_double();
  std::shared_ptr<FakeExecutor> project = project_double();
  std::shared_ptr<external_open::fake::RecordingLauncher> launcher =
      std::make_shared<external_open::fake::RecordingLauncher>();
  jobs::JobRegistry jobs = jobs::JobRegistry::create();
  std::atomic<bool> cancel{false};

  DesktopToolHost make(bool full = false, std::optional<cache_registry::CacheRegistry> caches = std::nullopt,
                       fs::path settings = {}) {
    return DesktopToolHost(DesktopToolHostParts{presenter, channel.second, pending, request_ids, full, jobs,
                                                std::move(caches), app, project, launcher, std::move(settings)});
  }
  CardPlayer play(CardPlayer::Play how) { return {panel, pending, channel.first, cancel, how}; }

  // After every approval outcome: no request pending and no card up.
  void expect_idle() {
    EXPECT_EQ(pending->load(), 0u);
    EXPECT_FALSE(panel.read().approval_visible);
  }
};

// Arguments that pass each tool's checks.
json::Value valid_arguments(const std::string& name, const fs::path& existing) {
  if (name == "system_reveal") return {{"path", existing.string()}};
  if (name == "system_open_external") return {{"target", "https://example.com"}};
  if (name == "system_cache_clear") return {{"cache_id", "analysis"}};
  if (name == "system_cache_relocate") return {{"cache_id", "analysis"}, {"destination", "/x/y"}};
  if (name == "project_import_media") return {{"path", "/media/a.mov"}};
  if (name == "job_status" || name == "job_cancel") return {{"job_id", 1}};
  return json::Value::object();
}

TEST(DesktopToolHost, TwentyFourToolsInOrder) {
  HostFixture f;
  DesktopToolHost host = f.make();
  const auto specs = host.host_tool_specs();
  std::vector<std::string> names;
  for (const auto& spec : specs) names.push_back(spec.name);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "app_state", "app_playback", "app_seek", "app_loop_range", "app_timeline_zoom",
                       "app_select_clip", "app_panel", "app_theme", "app_window", "app_window_move",
                       "app_window_resize", "app_close", "project_list_drafts", "project_save", "project_open",
                       "project_import_media", "job_list", "job_status", "job_cancel", "system_reveal",
                       "system_open_external", "system_cache_list", "system_cache_clear", "system_cache_relocate"}));
  EXPECT_EQ(specs[16].parameters.dump(),
            R"({"additionalProperties":false,"properties":{},"required":[],"type":"object"})");
}

TEST(DesktopToolHost, UnderAskExactlyTheSystemWideToolsShowTheCard) {
  for (const bool full : {false, true}) {
    HostFixture f;
    testing::TempDir tmp;
    DesktopToolHost host = f.make(full);
    auto player = f.play(CardPlayer::Play::Run);
    for (const auto& spec : host.host_tool_specs()) {
      const auto prepared = host.prepare_host_call(spec.name, valid_arguments(spec.name, tmp.path()), spec.effect, f.cancel);
      EXPECT_TRUE(prepared) << spec.name << ": " << prepared.error();
      f.expect_idle();
    }
    const std::vector<std::string> expected =
        full ? std::vector<std::string>{}
             : std::vector<std::string>{"app_close", "project_open", "project_import_media", "system_reveal",
                                        "system_open_external", "system_cache_list", "system_cache_clear",
                                        "system_cache_relocate"};
    EXPECT_EQ(f.presenter->shown(), expected) << "full " << full;
    EXPECT_EQ(f.request_ids->load(), expected.size());
  }
}

TEST(DesktopToolHost, InvalidArgumentsShowNoCard) {
  HostFixture f;
  DesktopToolHost host = f.make();
  EXPECT_EQ(host.prepare_host_call("system_cache_clear", args(R"({"cache_id":"x"})"), ToolEffect::SystemWide, f.cancel)
                .error(),
            "system_cache_clear argument 'cache_id' is unknown");
  EXPECT_EQ(host.prepare_host_call("system_open_external", args(R"({"target":"mailto:x"})"), ToolEffect::SystemWide,
                                   f.cancel)
                .error(),
            "external path must be absolute");
  EXPECT_EQ(host.prepare_host_call("app_close", args(R"({"refuse":true})"), ToolEffect::SystemWide, f.cancel).error(),
            "app_close arguments refused");
  EXPECT_EQ(f.app->validated, std::vector<std::string>{"app_close"});
  EXPECT_TRUE(f.presenter->shown().empty());
  f.expect_idle();
}

TEST(DesktopToolHost, DeclineLeavesTheCacheUntouched) {
  HostFixture f;
  cache_registry::fakes::RegistryFixture caches;
  cache_registry::fakes::write_file(caches.cache_dir(5) / "a.bin", "data");
  DesktopToolHost host = f.make(false, caches.make(), caches.settings_file);
  {
    auto player = f.play(CardPlayer::Play::Decline);
    EXPECT_EQ(host.prepare_host_call("system_cache_clear", args(R"({"cache_id":"analysis"})"), ToolEffect::SystemWide,
                                     f.cancel)
                  .error(),
              "the user declined system tool 'system_cache_clear'; the tool was not run");
  }
  f.expect_idle();
  EXPECT_TRUE(fs::exists(caches.cache_dir(5) / "a.bin"));
  {
    auto player = f.play(CardPlayer::Play::Run);
    ASSERT_TRUE(host.prepare_host_call("system_cache_clear", args(R"({"cache_id":"analysis"})"),
                                       ToolEffect::SystemWide, f.cancel));
  }
  f.expect_idle();
  const auto cleared = host.dispatch_host_tool("system_cache_clear", args(R"({"cache_id":"analysis"})"), f.cancel);
  ASSERT_TRUE(cleared) << cleared.error();
  EXPECT_FALSE(fs::exists(caches.cache_dir(5) / "a.bin"));
}

TEST(DesktopToolHost, RepliesForOtherRequestsAreIgnored) {
  HostFixture f;
  f.request_ids->store(41);
  DesktopToolHost host = f.make();
  auto player = f.play(CardPlayer::Play::StaleThenRun);
  EXPECT_TRUE(host.prepare_host_call("system_cache_list", json::Value::object(), ToolEffect::SystemWide, f.cancel));
  f.expect_idle();
  EXPECT_EQ(f.request_ids->load(), 42u);
}

// The card keeps the id of the request it shows, and that is the id the
// host waits for: answering the shown id approves, request after request.
TEST(DesktopToolHost, TheCardShowsTheIdTheHostWaitsFor) {
  HostFixture f;
  f.request_ids->store(41);
  DesktopToolHost host = f.make();
  std::vector<std::uint64_t> shown;  // the card thread's until joined
  std::atomic<bool> stop = false;
  std::thread card([&] {
    std::uint64_t answered = 0;
    while (!stop) {
      const std::uint64_t pending = f.pending->load();
      const AssistantState record = f.panel.read();
      if (pending == 0 || pending == answered || !record.approval_visible) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      answered = pending;
      shown.push_back(record.approval_request_id);
      // Run answers the id the card shows. Another id than the pending one
      // would leave the host waiting for ever; end the wait so the test
      // fails instead.
      if (record.approval_request_id != pending) {
        f.cancel = true;
        continue;
      }
      (void)f.channel.first.send({record.approval_request_id, 0});
    }
  });
  for (const char* tool : {"app_close", "system_cache_list"}) {
    const auto prepared = host.prepare_host_call(tool, json::Value::object(), ToolEffect::SystemWide, f.cancel);
    EXPECT_TRUE(prepared) << tool << ": " << prepared.error();
  }
  stop = true;
  card.join();
  EXPECT_EQ(shown, (std::vector<std::uint64_t>{42, 43}));
  EXPECT_EQ(f.panel.read().approval_request_id, 0u);
  f.expect_idle();
}

TEST(DesktopToolHost, WaitEndsOnCancelAndOnAClosedChannel) {
  {
    HostFixture f;
    DesktopToolHost host = f.make();
    auto player = f.play(CardPlayer::Play::Cancel);
    EXPECT_EQ(host.prepare_host_call("app_close", json::Value::object(), ToolEffect::SystemWide, f.cancel).error(),
              "cancelled while waiting for system tool approval; the tool was not run");
    f.expect_idle();
  }
  {
    HostFixture f;
    DesktopToolHost host = f.make();
    std::optional<CardPlayer> player(std::in_place, f.panel, f.pending, std::move(f.channel.first), f.cancel,
                                     CardPlayer::Play::Close);
    EXPECT_EQ(host.prepare_host_call("app_close", json::Value::object(), ToolEffect::SystemWide, f.cancel).error(),
              "system tool approval closed; the tool was not run");
    f.expect_idle();
  }
}

TEST(DesktopToolHost, RefusalsBeforeTheCard) {
  HostFixture f;
  DesktopToolHost host = f.make();
  f.pending->store(7);
  EXPECT_EQ(host.prepare_host_call("app_close", json::Value::object(), ToolEffect::SystemWide, f.cancel).error(),
            "another system tool approval is already pending");
  EXPECT_EQ(f.pending->load(), 7u);  // the other request keeps its card
  f.pending->store(0);

  f.request_ids->store(std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(host.prepare_host_call("app_close", json::Value::object(), ToolEffect::SystemWide, f.cancel).error(),
            "system tool approval request id space is exhausted");
  f.request_ids->store(0);

  f.panel.ui->refuse = true;
  const auto unshown = host.prepare_host_call("app_close", json::Value::object(), ToolEffect::SystemWide, f.cancel);
  ASSERT_FALSE(unshown);
  EXPECT_EQ(unshown.error().rfind("could not show system tool approval", 0), 0u) << unshown.error();
  f.panel.ui->refuse = false;
  f.expect_idle();

  f.cancel = true;
  EXPECT_EQ(host.prepare_host_call("app_close", json::Value::object(), ToolEffect::SystemWide, f.cancel).error(),
            "cancelled before the system tool could run");
  // Not system-wide: nothing is checked, not even the stop flag.
  EXPECT_TRUE(host.prepare_host_call("job_cancel", json::Value(), ToolEffect::Workspace, f.cancel));
  EXPECT_TRUE(f.project->validated.empty());
}

TEST(DesktopToolHost, ImportRunsOnlyWithTheApprovedArguments) {
  HostFixture f;
  DesktopToolHost host = f.make();
  const json::Value a = args(R"({"path":"/media/a.mov"})");
  const json::Value b = args(R"({"path":"/media/b.mov"})");
  {
    auto player = f.play(CardPlayer::Play::Run);
    ASSERT_TRUE(host.prepare_host_call("project_import_media", a, ToolEffect::SystemWide, f.cancel));
  }
  EXPECT_TRUE(host.has_stored_approval());
  EXPECT_EQ(host.dispatch_host_tool("project_import_media", b, f.cancel).error(),
            "project_import_media approval did not match this request; not started");
  EXPECT_FALSE(morvane::testing::captured_logs(
                   "ERROR morvane_desktop::agent::tool_host: project media-import arguments changed after approval")
                   .empty());
  EXPECT_TRUE(f.project->executed.empty());
  // The approval was used up by the mismatch.
  EXPECT_EQ(host.dispatch_host_tool("project_import_media", a, f.cancel).error(),
            "project_import_media approval could not be confirmed; not started");
  EXPECT_TRUE(f.project->executed.empty());

  {
    auto player = f.play(CardPlayer::Play::Run);
    ASSERT_TRUE(host.prepare_host_call("project_import_media", a, ToolEffect::SystemWide, f.cancel));
  }
  ASSERT_TRUE(host.dispatch_host_tool("project_import_media", a, f.cancel));
  EXPECT_EQ(f.project->executed, std::vector<std::string>{"project_import_media"});
  ASSERT_TRUE(f.project->last_approved);
  EXPECT_EQ(f.project->last_approved->canonical_path, "/media/a.mov");

  // Any other call between approval and import discards the approval.
  {
    auto player = f.play(CardPlayer::Play::Run);
    ASSERT_TRUE(host.prepare_host_call("project_import_media", a, ToolEffect::SystemWide, f.cancel));
  }
  ASSERT_TRUE(host.dispatch_host_tool("job_list", json::Value::object(), f.cancel));
  EXPECT_FALSE(host.has_stored_approval());
}

TEST(DesktopToolHost, FullAutonomyImportsWithoutAnApproval) {
  HostFixture f;
  DesktopToolHost host = f.make(true);
  ASSERT_TRUE(host.prepare_host_call("project_import_media", args(R"({"path":"/m.mov"})"), ToolEffect::SystemWide,
                                     f.cancel));
  ASSERT_TRUE(host.dispatch_host_tool("project_import_media", args(R"({"path":"/other.mov"})"), f.cancel));
  EXPECT_FALSE(f.project->last_approved);
  EXPECT_TRUE(f.project->validated.empty());
}

TEST(DesktopToolHost, RoutingAndHostActions) {
  HostFixture f;
  DesktopToolHost host = f.make();
  EXPECT_EQ(host.dispatch_host_tool("media_pool_sheet", json::Value::object(), f.cancel).error(),
            "unsupported desktop tool namespace 'media'");
  EXPECT_EQ(host.dispatch_host_tool("nounderscore", json::Value::object(), f.cancel).error(),
            "unsupported desktop tool namespace 'nounderscore'");
  EXPECT_TRUE(host.dispatch_host_tool("job_list", json::Value::object(), f.cancel));
  EXPECT_FALSE(host.dispatch_host_tool("job_status", args(R"({"job_id":3})"), f.cancel));
  EXPECT_TRUE(host.dispatch_host_tool("project_list_drafts", json::Value::object(), f.cancel));
  EXPECT_FALSE(host.host_actions_taken());
  EXPECT_FALSE(host.effectful_host_call());

  f.app->fail = true;
  EXPECT_EQ(host.dispatch_host_tool("app_state", json::Value::object(), f.cancel).error(), "app_state failed");
  EXPECT_TRUE(host.host_actions_taken());
  EXPECT_TRUE(host.effectful_host_call());
  EXPECT_EQ(f.app->executed, std::vector<std::string>{"app_state"});
  EXPECT_EQ(f.project->executed, std::vector<std::string>{"project_list_drafts"});
}

TEST(DesktopToolHost, SystemCallsAreCheckedAgainAtDispatch) {
  HostFixture f;
  testing::TempDir tmp;
  const fs::path file = tmp / "doc.txt";
  std::ofstream(file) << "x";
  DesktopToolHost host = f.make(true);
  const json::Value reveal = {{"path", file.string()}};
  ASSERT_TRUE(host.prepare_host_call("system_reveal", reveal, ToolEffect::SystemWide, f.cancel));
  fs::remove(file);
  EXPECT_EQ(host.dispatch_host_tool("system_reveal", reveal, f.cancel).error(), "external path does not exist");
  EXPECT_TRUE(f.launcher->launches().empty());
  EXPECT_EQ(host.dispatch_host_tool("system_cache_list", json::Value::object(), f.cancel).error(),
            "cache registry is unavailable");
  EXPECT_TRUE(host.host_actions_taken());
}

TEST(DesktopToolHost, FactoryBuildsAHostPerPromptWithTheRunnersCells) {
  fake::Panel panel;
  auto [tx, rx] = morvane::channel<ApprovalReply>();
  auto pending = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto ids = std::make_shared<std::atomic<std::uint64_t>>(0);
  const ToolHostFactory factory = desktop_tool_host_factory({jobs::JobRegistry::create(), std::nullopt, nullptr,
                                                             project_double(), {}});
  auto host = factory(ToolHostInputs{preview_worker::PreviewWorkerHandle(morvane::channel<preview_worker::PreviewCommand>().first),
                                     panel.handle, rx, pending, ids, settings::Autonomy::Ask});
  ASSERT_TRUE(host);
  EXPECT_EQ(host->host_tool_specs().size(), 12u);
  std::thread card([&] {
    while (pending->load() == 0 || !panel.read().approval_visible) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    (void)tx.send({pending->load(), 1});
  });
  std::atomic<bool> cancel{false};
  EXPECT_EQ(host->prepare_host_call("project_open", json::Value::object(), ToolEffect::SystemWide, cancel).error(),
            "the user declined system tool 'project_open'; the tool was not run");
  card.join();
  EXPECT_EQ(ids->load(), 1u);
  EXPECT_EQ(pending->load(), 0u);
  EXPECT_FALSE(host->effectful_host_call());
}

TEST(ApprovalRequestIds, NeverZeroAndNeverWrap) {
  std::atomic<std::uint64_t> counter{0};
  EXPECT_EQ(next_approval_request_id(counter), 1u);
  counter = std::numeric_limits<std::uint64_t>::max() - 1;
  EXPECT_EQ(next_approval_request_id(counter), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(next_approval_request_id(counter), std::nullopt);
  EXPECT_EQ(host_tool_namespace("system_cache_list"), "system");
  EXPECT_EQ(host_tool_namespace("plain"), "plain");
}

}  // namespace
}  // namespace morvane::desktop::agent
