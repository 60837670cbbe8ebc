// The assistant's project tools: argument checks, the draft listing and
// resolution on drafts made by the store in a temporary data root, the
// media import's file checks, and open, save and import against a scripted
// worker thread and the real preview worker.

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/agent/tools/import_media.hpp"
#include "desktop/agent/tools/project_tools.hpp"
#include "desktop/drafts/meta.hpp"
#include "tests/decoder/media_fixtures.hpp"
#include "tests/desktop/preview_worker/support.hpp"
#include "tests/support/temp_dir.hpp"

namespace morvane::desktop::agent_project {
namespace {

using preview_worker::PreviewCommand;
using preview_worker::PreviewWorkerHandle;

// Drafts live under a temporary data root for the test's length.
class DataRoot {
 public:
  DataRoot() {
    if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
    ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  }
  ~DataRoot() {
    if (saved_) ::setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
  }
  // A new draft holding a project file with this name and time.
  std::filesystem::path draft(const std::string& name, std::filesystem::file_time_type modified) {
    auto project = drafts::create_draft();
    EXPECT_TRUE(project) << project.error().text;
    std::ofstream(*project) << "{}";
    std::filesystem::last_write_time(*project, modified);
    drafts::write_draft_meta(*project, name);
    return *project;
  }

  ::morvane::testing::TempDir dir;

 private:
  std::optional<std::string> saved_;
};

// A worker played by the test thread's partner: it receives each command
// and does what the script says with its claim.
struct ScriptedWorker {
  ScriptedWorker() {
    auto [tx, rx] = channel<PreviewCommand>();
    handle.emplace(std::move(tx));
    commands.emplace(std::move(rx));
  }
  std::optional<PreviewWorkerHandle> handle;
  std::optional<Receiver<PreviewCommand>> commands;
};

// Plays the worker for one claimed request: receives it, claims it when
// `claim` says so, and holds it unanswered until the requester gave up.
// The requester's clock jumps past the 30 s only once the command is held.
class ScriptedPartner {
 public:
  template <class Check>
  ScriptedPartner(ScriptedWorker& worker, bool claim, Check check)
      : thread_([&worker, claim, check, this] {
          auto command = worker.commands->recv();
          ASSERT_TRUE(command);
          check(*command);
          std::visit(
              [&](auto& c) {
                if constexpr (requires { c.request.claim; }) {
                  if (claim) {
                    EXPECT_TRUE(c.request.claim->claim());
                  }
                }
              },
              command->value);
          held_ = true;
          while (!done_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }) {}
  ~ScriptedPartner() {
    done_ = true;
    thread_.join();
  }
  RequestClock clock() {
    const auto start = std::chrono::steady_clock::now();
    return [this, start] {
      if (reads_++ == 0) return start;
      while (!held_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return start + kRequestDeadline;
    };
  }

 private:
  std::atomic<bool> held_ = false;
  std::atomic<bool> done_ = false;
  int reads_ = 0;
  std::thread thread_;
};

std::filesystem::file_time_type at_unix_seconds(std::int64_t seconds) {
  return std::chrono::file_clock::from_sys(std::chrono::system_clock::time_point{} + std::chrono::seconds(seconds));
}

json::Value args(std::string_view text) { return json::parse(text).value(); }

std::expected<ai::ToolOutput, std::string> run(std::string_view name, const json::Value& arguments,
                                               const ProjectToolContext& context = {},
                                               const std::optional<ImportFileIdentity>& approved = std::nullopt) {
  std::atomic<bool> cancel = false;
  return execute_project_tool(name, arguments, context, approved, cancel);
}

std::string error_of(const std::expected<ai::ToolOutput, std::string>& result) {
  return result ? "success: " + result->text : result.error();
}

void write_video(const std::filesystem::path& path) {
  decoder::testing::VideoFixture fixture;
  fixture.width = 64;
  fixture.height = 32;
  fixture.frames = 10;
  decoder::testing::write_test_video(path, fixture);
}

TEST(ProjectToolArgs, RefusalsComeInOrderWithTheirTexts) {
  const std::vector<std::tuple<std::string_view, std::string_view, std::string_view>> cases = {
      {"project_delete", "{}", "unknown project tool"},
      {"project_save", "null", "project_save arguments must be an object"},
      {"project_list_drafts", "[]", "project_list_drafts arguments must be an object"},
      {"project_open", "5", "project_open arguments must be an object"},
      {"project_import_media", "null", "project_import_media arguments must be an object"},
      {"project_save", R"({"x":1})", "project_save does not accept arguments"},
      {"project_open", "{}", "project_open requires only the 'draft_id' argument"},
      {"project_open", R"({"draft_id":"1-2","x":1})", "project_open requires only the 'draft_id' argument"},
      {"project_open", R"({"draft_id":12})", "project_open argument 'draft_id' must be a string"},
      {"project_open", R"({"draft_id":"12"})", "project_open argument 'draft_id' must contain 3 through 49 characters"},
      {"project_list_drafts", R"({"max":2})", "project_list_drafts has an unknown argument"},
      {"project_list_drafts", R"({"limit":2,"x":1})", "project_list_drafts has an unknown argument"},
      {"project_import_media", R"({"path":"/a","x":1})", "project_import_media requires only the 'path' argument"},
      {"project_import_media", R"({"path":7})", "project_import_media argument 'path' must be a string"},
      {"project_import_media", R"({"path":""})",
       "project_import_media argument 'path' must contain 1 through 1024 characters"},
      {"project_import_media", R"({"path":"/a\u0000b"})",
       "project_import_media argument 'path' must not contain NUL characters"},
      {"project_import_media", R"({"path":"media/clip.mp4"})", "project_import_media argument 'path' must be absolute"},
      {"project_import_media", R"({"path":"/media/./clip.mp4"})",
       "project_import_media argument 'path' must not contain '.' or '..' components"},
      {"project_import_media", R"({"path":"/media\\..\\clip.mp4"})",
       "project_import_media argument 'path' must not contain '.' or '..' components"},
      {"project_import_media", R"({"path":"/media/.."})",
       "project_import_media argument 'path' must not contain '.' or '..' components"},
  };
  for (const auto& [name, text, expected] : cases) {
    auto parsed = parse_project_tool_args(name, args(text));
    ASSERT_FALSE(parsed) << name << " " << text;
    EXPECT_EQ(parsed.error(), expected) << name << " " << text;
  }
  for (std::string_view limit : {"0", "101", "5.0", "-1", "null", "\"3\""}) {
    auto parsed = parse_project_tool_args("project_list_drafts", args(fmt::format(R"({{"limit":{}}})", limit)));
    ASSERT_FALSE(parsed) << limit;
    EXPECT_EQ(parsed.error(), "project_list_drafts argument 'limit' must be an integer from 1 through 100") << limit;
  }
  const std::string long_path = "/" + std::string(1024, 'a');
  EXPECT_EQ(parse_project_tool_args("project_import_media", json::Value{{"path", long_path}}).error(),
            "project_import_media argument 'path' must contain 1 through 1024 characters");
  EXPECT_EQ(std::get<ListDrafts>(*parse_project_tool_args("project_list_drafts", args("{}"))).limit, 50u);
  EXPECT_EQ(std::get<ListDrafts>(*parse_project_tool_args("project_list_drafts", args(R"({"limit":100})"))).limit,
            100u);
  EXPECT_TRUE(parse_project_tool_args("project_save", args("{}")));
  // Characters, not bytes: three two-byte characters pass.
  EXPECT_TRUE(parse_project_tool_args("project_open", args(R"({"draft_id":"\u00e9\u00e9\u00e9"})")));
}

TEST(ProjectToolSpecs, FourToolsWithClosedSchemas) {
  const auto specs = project_tool_specs();
  ASSERT_EQ(specs.size(), 4u);
  EXPECT_EQ(specs[0].name, "project_list_drafts");
  EXPECT_EQ(specs[0].effect, ai::ToolEffect::ReadOnly);
  EXPECT_EQ(specs[1].effect, ai::ToolEffect::Workspace);
  EXPECT_EQ(specs[2].effect, ai::ToolEffect::SystemWide);
  EXPECT_EQ(specs[3].effect, ai::ToolEffect::SystemWide);
  for (const auto& spec : specs) EXPECT_EQ(spec.parameters["additionalProperties"], false) << spec.name;
  EXPECT_EQ(specs[3].parameters["required"], json::Value::array({"path"}));
}

TEST(ProjectToolText, SafeDisplay) {
  EXPECT_EQ(safe_display_text("a\u202Eb\tc\u2066", 10), "a\uFFFDb\uFFFDc\uFFFD");
  EXPECT_EQ(safe_display_text("abc\xff", 10), "abc\uFFFD");
  EXPECT_EQ(safe_display_text("\u00e9\u00e9\u00e9", 2), "\u00e9\u00e9");
  EXPECT_EQ(safe_display_name("x\u200Ey", 128), "x\uFFFDy");
  EXPECT_EQ(check_import_media_path("/m/\u202Eclip.mp4"), std::optional<std::string>("/m/\uFFFDclip.mp4"));
  EXPECT_EQ(check_import_media_path("m/clip.mp4"), std::nullopt);
  EXPECT_EQ(check_import_media_path("/m/../clip.mp4"), std::nullopt);
}

TEST(ProjectToolResponse, BoundIsInclusive) {
  // {"a":"..."} is 8 bytes around the text.
  const json::Value fits = {{"a", std::string(kResponseLimit - 8, 'x')}};
  auto ok = project_tool_response("project_list_drafts", fits);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->size(), kResponseLimit);
  const json::Value over = {{"a", std::string(kResponseLimit - 7, 'x')}};
  EXPECT_EQ(project_tool_response("project_list_drafts", over).error(),
            "project_list_drafts failed: its response exceeded the output limit");
}

TEST(ProjectListDrafts, EmptyStoreLimitAndOrder) {
  DataRoot root;
  EXPECT_EQ(error_of(run("project_list_drafts", args("{}"))),
            R"(success: {"drafts":[],"status":"ok","total":0,"truncated":false})");

  const auto older = root.draft("Older", at_unix_seconds(1'000'000));
  const auto tie_a = root.draft(std::string(200, 'n'), at_unix_seconds(2'000'000));
  const auto tie_b = root.draft("Tie", at_unix_seconds(2'000'000));
  const auto id = [](const std::filesystem::path& p) { return p.parent_path().filename().string(); };
  const auto& [first, second] = tie_a < tie_b ? std::pair(tie_a, tie_b) : std::pair(tie_b, tie_a);

  auto two = run("project_list_drafts", args(R"({"limit":2})"));
  ASSERT_TRUE(two) << two.error();
  const json::Value listed = json::parse(two->text).value();
  EXPECT_EQ(listed["total"], 3);
  EXPECT_EQ(listed["truncated"], true);
  ASSERT_EQ(listed["drafts"].size(), 2u);
  EXPECT_EQ(listed["drafts"][0]["draft_id"], id(first));
  EXPECT_EQ(listed["drafts"][1]["draft_id"], id(second));
  EXPECT_EQ(listed["drafts"][0]["modified_unix_ms"], 2'000'000'000u);
  const json::Value& long_name = listed["drafts"][first == tie_a ? 0 : 1]["name"];
  EXPECT_EQ(long_name, std::string(128, 'n'));

  auto all = run("project_list_drafts", args(R"({"limit":100})"));
  const json::Value every = json::parse(all->text).value();
  EXPECT_EQ(every["truncated"], false);
  ASSERT_EQ(every["drafts"].size(), 3u);
  EXPECT_EQ(every["drafts"][2]["draft_id"], id(older));
  EXPECT_EQ(every["drafts"][2]["name"], "Older");
}

TEST(ProjectListDrafts, TimesBeforeTheEpochAreNull) {
  DataRoot root;
  const auto entries = std::vector<drafts::DraftEntry>{
      {"Old", drafts::drafts_root() / "1-1" / "project.morvane", std::chrono::system_clock::time_point{} - std::chrono::hours(1)},
      {"New", drafts::drafts_root() / "1-2" / "project.morvane",
       std::chrono::system_clock::time_point{} + std::chrono::milliseconds(1500) + std::chrono::microseconds(999)}};
  auto text = list_drafts_for_agent(entries, 50);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text,
            R"({"drafts":[{"draft_id":"1-2","modified_unix_ms":1500,"name":"New"},)"
            R"({"draft_id":"1-1","modified_unix_ms":null,"name":"Old"}],"status":"ok","total":2,"truncated":false})");
  const std::vector<drafts::DraftEntry> outside = {{"X", "/elsewhere/1-1/project.morvane", {}}};
  EXPECT_EQ(list_drafts_for_agent(outside, 50).error(),
            "project_list_drafts failed: the draft store returned an invalid identity");
}

TEST(ProjectOpen, ResolutionAnswersByKindBeforeApproval) {
  DataRoot root;
  const auto project = root.draft("Here", at_unix_seconds(5));
  const std::string id = project.parent_path().filename().string();
  EXPECT_EQ(resolve_draft_for_open(id), project);

  ProjectToolExecutor executor(std::nullopt);
  std::atomic<bool> cancel = false;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1-0A", "project_open argument 'draft_id' must be a canonical app-owned draft ID"},
      {"00-1", "project_open argument 'draft_id' must be a canonical app-owned draft ID"},
      {"1--2", "project_open argument 'draft_id' must be a canonical app-owned draft ID"},
      {"abc-1", "project_open failed: the requested app-owned draft does not exist"},
  };
  for (const auto& [draft, expected] : cases) {
    const json::Value arguments = {{"draft_id", draft}};
    EXPECT_EQ(executor.validate("project_open", arguments, cancel).error(), expected) << draft;
    EXPECT_EQ(error_of(run("project_open", arguments)), expected) << draft;
  }
  // A draft folder that is a link is refused as unsafe.
  ::symlink(project.parent_path().c_str(), (drafts::drafts_root() / "abc-2").c_str());
  EXPECT_EQ(resolve_draft_for_open("abc-2").error(),
            "project_open failed: the requested app-owned draft could not be safely resolved");
  EXPECT_TRUE(executor.validate("project_open", json::Value{{"draft_id", id}}, cancel));
  EXPECT_EQ(error_of(run("project_open", json::Value{{"draft_id", id}})),
            "project_open failed: the editor worker is unavailable; not started");
}

// Counts the cards the host would show; refuses to show them.
class CountingCard final : public agent::ApprovalPresenter {
 public:
  std::expected<void, std::string> show(std::uint64_t, std::string_view, const json::Value&,
                                        const cache_registry::CacheRegistry*,
                                        const std::optional<ImportFileIdentity>& import) override {
    ++shown;
    last_import = import;
    return std::unexpected(std::string("card refused by the test"));
  }
  void hide() override {}
  int shown = 0;
  std::optional<ImportFileIdentity> last_import;
};

TEST(ProjectOpen, TheHostAsksOnlyForResolvableDraftsAndApprovesTheCanonicalFile) {
  DataRoot root;
  const auto project = root.draft("Here", at_unix_seconds(5));
  auto card = std::make_shared<CountingCard>();
  auto replies = channel<agent::ApprovalReply>();
  agent::DesktopToolHost host(agent::DesktopToolHostParts{
      card, replies.second, std::make_shared<std::atomic<std::uint64_t>>(0),
      std::make_shared<std::atomic<std::uint64_t>>(0), false, jobs::JobRegistry::create(), std::nullopt, nullptr,
      std::make_shared<ProjectToolExecutor>(std::nullopt), external_open::system_launcher(), {}});
  std::atomic<bool> cancel = false;
  EXPECT_EQ(host.prepare_host_call("project_open", json::Value{{"draft_id", "1-0A"}}, ai::ToolEffect::SystemWide, cancel)
                .error(),
            "project_open argument 'draft_id' must be a canonical app-owned draft ID");
  EXPECT_EQ(card->shown, 0);
  const std::string id = project.parent_path().filename().string();
  EXPECT_EQ(host.prepare_host_call("project_open", json::Value{{"draft_id", id}}, ai::ToolEffect::SystemWide, cancel)
                .error(),
            "card refused by the test");
  EXPECT_EQ(card->shown, 1);

  std::filesystem::create_directory_symlink(root.dir.path(), root.dir.path() / "via");
  const auto clip = root.dir.path() / "clip.mp4";
  std::ofstream(clip) << "x";
  (void)host.prepare_host_call("project_import_media", json::Value{{"path", (root.dir.path() / "via" / "clip.mp4").string()}},
                               ai::ToolEffect::SystemWide, cancel);
  ASSERT_TRUE(card->last_import);
  EXPECT_EQ(card->last_import->canonical_path, std::filesystem::canonical(clip));
}

TEST(ProjectOpen, AFailedSaveOfTheCurrentSessionOpensNothing) {
  DataRoot root;
  const auto project = root.draft("Here", at_unix_seconds(5));
  ScriptedWorker worker;
  std::thread partner([&] {
    auto command = worker.commands->recv();
    ASSERT_TRUE(command);
    auto* save = std::get_if<PreviewCommand::SaveProjectWithReply>(&command->value);
    ASSERT_NE(save, nullptr);
    EXPECT_FALSE(save->path.has_value());
    ASSERT_TRUE(save->request.claim->claim());
    (void)save->request.reply.send(preview_worker::SaveReply(std::unexpected(std::string("save failed: disk full"))));
  });
  auto opened = run("project_open", json::Value{{"draft_id", project.parent_path().filename().string()}},
                    ProjectToolContext{&*worker.handle, {}});
  partner.join();
  EXPECT_EQ(error_of(opened), "project_open failed before the editor started it");
  EXPECT_EQ(worker.commands->try_recv().error(), RecvError::Empty);
}

TEST(ProjectSave, TimeOutsSayHowFarTheSaveGot) {
  for (const bool claim : {false, true}) {
    ScriptedWorker worker;
    ScriptedPartner partner(worker, claim, [](PreviewCommand& command) {
      auto* save = std::get_if<PreviewCommand::SaveProjectWithReply>(&command.value);
      ASSERT_NE(save, nullptr);
      EXPECT_FALSE(save->path.has_value());
    });
    const ProjectToolContext context{&*worker.handle, partner.clock()};
    EXPECT_EQ(error_of(run("project_save", args("{}"), context)),
              claim ? "project_save was dispatched, but the editor did not confirm its result; outcome unknown"
                    : "project_save failed before the editor started it");
  }
  EXPECT_EQ(error_of(run("project_save", args("{}"))), "project_save failed: the editor worker is unavailable");
}

TEST(ProjectImport, FileChecksRefuseLinksAndSpecialFiles) {
  ::morvane::testing::TempDir dir;
  const auto clip = dir.path() / "clip.mp4";
  std::ofstream(clip) << "x";
  std::filesystem::create_symlink(clip, dir.path() / "link.mp4");
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.mp4").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.path() / "folder");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"link.mp4", "project_import_media argument 'path' must not name a symbolic link or reparse point"},
      {"pipe.mp4", "project_import_media argument 'path' must name a regular file"},
      {"folder", "project_import_media argument 'path' must name a regular file"},
      {"gone.mp4", "project_import_media failed: the requested media file does not exist"},
  };
  for (const auto& [name, expected] : cases) {
    const json::Value arguments = {{"path", (dir.path() / name).string()}};
    EXPECT_EQ(validate_import_request(arguments).error(), expected) << name;
    EXPECT_EQ(error_of(run("project_import_media", arguments)), expected) << name;
  }
  EXPECT_EQ(check_import_media_file("/dev/null", S_IFCHR | 0666).error(),
            "project_import_media argument 'path' must name a regular file");

  // Folders that pass through a link resolve to the canonical file.
  std::filesystem::create_directory_symlink(dir.path(), dir.path() / "via");
  auto identity = preflight_import_media(dir.path() / "via" / "clip.mp4");
  ASSERT_TRUE(identity) << identity.error();
  EXPECT_EQ(identity->canonical_path, std::filesystem::canonical(clip));
  EXPECT_EQ(identity->size, 1u);
  EXPECT_NE(identity->inode, 0u);
}

TEST(ProjectImport, ChangedAfterApprovalSendsNothing) {
  ::morvane::testing::TempDir dir;
  const auto clip = dir.path() / "clip.mp4";
  std::ofstream(clip) << "first";
  const json::Value arguments = {{"path", clip.string()}};
  auto approved = validate_import_request(arguments);
  ASSERT_TRUE(approved) << approved.error();

  // Same size and times, another file: only the inode tells them apart.
  const auto times = std::filesystem::last_write_time(clip);
  std::filesystem::remove(clip);
  std::ofstream(dir.path() / "other") << "secnd";
  std::filesystem::rename(dir.path() / "other", clip);
  std::filesystem::last_write_time(clip, times);

  ScriptedWorker worker;
  const ProjectToolContext context{&*worker.handle, {}};
  EXPECT_EQ(error_of(run("project_import_media", arguments, context, *approved)),
            "project_import_media failed: the media file changed after approval; not started");
  EXPECT_EQ(worker.commands->try_recv().error(), RecvError::Empty);
}

TEST(ProjectImport, TimeOutAfterTheClaimMayHaveImported) {
  ::morvane::testing::TempDir dir;
  const auto clip = dir.path() / "clip.mp4";
  std::ofstream(clip) << "x";
  ScriptedWorker worker;
  ScriptedPartner partner(worker, true, [&](PreviewCommand& command) {
    auto* import = std::get_if<PreviewCommand::ImportMediaWithReply>(&command.value);
    ASSERT_NE(import, nullptr);
    EXPECT_EQ(import->path, std::filesystem::canonical(clip));
  });
  const ProjectToolContext context{&*worker.handle, partner.clock()};
  EXPECT_EQ(error_of(run("project_import_media", json::Value{{"path", clip.string()}}, context)),
            "project_import_media was dispatched, but the editor did not confirm its result; outcome unknown: media "
            "may have been imported");
  EXPECT_EQ(import_rpc_failure_message("import media request timed out before worker claim; not started after 30000 ms"),
            "project_import_media failed before the editor started it");
  EXPECT_EQ(import_rpc_failure_message("import failed for /x: unsupported"),
            "project_import_media failed: the media file could not be imported");
}

// The real preview worker with drafts under a temporary data root.
struct LiveWorker {
  LiveWorker() { rig.start(); }
  ~LiveWorker() { rig.finish(); }
  ProjectToolContext context() { return {&rig.handle, {}}; }
  // Saves the open project to the path and waits until the worker did.
  void save_to(const std::filesystem::path& path) {
    rig.queue(PreviewCommand{PreviewCommand::SaveProject{path}});
    (void)rig.handle.snapshot_project();
  }
  DataRoot root;
  preview_worker::testing::WorkerRig rig;
};

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ProjectLive, ImportReportsTheCanonicalFileAndASafeName) {
  LiveWorker live;
  const auto folder = live.root.dir.path() / "media";
  std::filesystem::create_directory(folder);
  std::filesystem::create_directory_symlink(folder, live.root.dir.path() / "via");
  const std::string name = "clip\u202E.mp4";
  write_video(folder / name);

  auto imported = run("project_import_media", json::Value{{"path", (live.root.dir.path() / "via" / name).string()}},
                      live.context());
  ASSERT_TRUE(imported) << imported.error();
  const json::Value reply = json::parse(imported->text).value();
  EXPECT_EQ(reply["filename"], "clip\uFFFD.mp4");
  EXPECT_EQ(reply["status"], "ok");
  ASSERT_TRUE(reply["media_id"].is_number_unsigned());
  auto project = live.rig.handle.snapshot_project();
  ASSERT_TRUE(project);
  const auto* entry = project->media(models::MediaId{reply["media_id"].get<std::uint64_t>()});
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->path, std::filesystem::canonical(folder / name));
}

TEST(ProjectLive, SaveOfAProjectOutsideTheStoreIsUnconfirmed) {
  LiveWorker live;
  const auto outside = live.root.dir.path() / "elsewhere.morvane";
  live.save_to(outside);
  EXPECT_EQ(error_of(run("project_save", args("{}"), live.context())),
            "project_save could not confirm an app-owned draft identity after saving");
  EXPECT_TRUE(std::filesystem::exists(outside));
}

TEST(ProjectLive, OpenSavesTheDirtySessionFirst) {
  LiveWorker live;
  const auto first = drafts::create_draft().value();
  const auto second = drafts::create_draft().value();
  live.save_to(second);
  live.save_to(first);
  const auto clip = live.root.dir.path() / "clip.mp4";
  write_video(clip);
  // Autonomy "full": no approval, no approved identity.
  ASSERT_TRUE(run("project_import_media", json::Value{{"path", clip.string()}}, live.context()));

  const std::string second_id = second.parent_path().filename().string();
  auto opened = run("project_open", json::Value{{"draft_id", second_id}}, live.context());
  ASSERT_TRUE(opened) << opened.error();
  const json::Value reply = json::parse(opened->text).value();
  EXPECT_EQ(reply["draft_id"], second_id);
  EXPECT_EQ(reply["missing_media_count"], 0);
  EXPECT_EQ(reply["status"], "ok");
  EXPECT_NE(read_file(first).find("clip.mp4"), std::string::npos) << read_file(first);

  auto saved = run("project_save", args("{}"), live.context());
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->text, R"({"dirty":false,"draft_id":")" + second_id + R"(","status":"ok"})");
}

}  // namespace
}  // namespace morvane::desktop::agent_project
