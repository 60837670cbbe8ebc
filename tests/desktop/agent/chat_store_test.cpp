#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <fmt/format.h>

#include "desktop/agent/chat_store.hpp"
#include "tests/support/temp_dir.hpp"

namespace morvane::desktop::agent {
namespace {

namespace fs = std::filesystem;
using morvane::testing::TempDir;

void write_file(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void set_mtime(const fs::path& path, time_t seconds) {
  const struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

std::string chat_text(std::string_view first_user_text) {
  return R"({"version":1,"history":[],"transcript":[{"kind":"assistant","text":"hello"},{"kind":"user","text":")" +
         std::string(first_user_text) + R"("}]})";
}

struct Draft {
  TempDir dir;
  fs::path project = dir / "project.mvp";
  fs::path store = dir / "agent-chats";
  fs::path chat(std::string_view id) const { return store / (std::string(id) + ".json"); }
  void add_chat(std::string_view id, std::string_view text, time_t mtime = 1'700'000'000) const {
    fs::create_directories(store);
    write_file(chat(id), text);
    set_mtime(chat(id), mtime);
  }
};

std::vector<std::string> ids_of(const std::vector<AgentChatSummary>& rows) {
  std::vector<std::string> ids;
  for (const auto& row : rows) ids.push_back(row.chat_id);
  return ids;
}

TEST(AgentChatIds, FormAndPaths) {
  for (const char* id : {"chat-0", "chat-007", "chat-12345678901234567890123"}) EXPECT_TRUE(is_agent_chat_id(id)) << id;
  const fs::path project = "/drafts/one/project.mvp";
  for (const char* id : {"chat-", "chat-1 ", "chat--1", "x/chat-1", "Chat-1", "chat-\xd9\xa1", "chat-1a", ""}) {
    auto path = agent_chat_path(project, id);
    ASSERT_FALSE(path.has_value()) << id;
    EXPECT_EQ(path.error(), std::string("invalid agent chat id '") + id + "'");
  }
  EXPECT_EQ(agent_chat_path(project, "chat-7").value(), fs::path("/drafts/one/agent-chats/chat-7.json"));
  EXPECT_EQ(agent_chat_path("/", "chat-7").error(), "cannot locate agent chats for project path '/': no parent directory");
  EXPECT_EQ(list_agent_chats("").error(), "cannot locate agent session for project path '': no parent directory");
}

TEST(AgentChatIds, AllocationSkipsExistingFiles) {
  Draft d;
  EXPECT_EQ(allocate_agent_chat_id_from(d.project, 500).value(), "chat-500");
  EXPECT_FALSE(fs::exists(d.store)) << "allocation creates nothing";
  d.add_chat("chat-500", "{}");
  d.add_chat("chat-501", "{}");
  EXPECT_EQ(allocate_agent_chat_id_from(d.project, 500).value(), "chat-502");
  EXPECT_EQ(allocate_agent_chat_id_from(d.project, UINT64_MAX - 1).value(), "chat-18446744073709551614");
  for (int i = 0; i < 10000; ++i) write_file(d.chat("chat-" + std::to_string(1000 + i)), "");
  EXPECT_EQ(allocate_agent_chat_id_from(d.project, 1000).error(), "could not allocate a unique agent chat id");
  EXPECT_EQ(allocate_agent_chat_id_from(d.project, 999).value(), "chat-999");
}

TEST(AgentChatListing, OnlyRegularChatFilesAreListed) {
  Draft d;
  fs::create_directories(d.store);
  for (const char* name : {"chat-12.json", "chat-.json", "chat-1a.json", "Chat-1.json", "chat-5.JSON", ".chat-7.tmp",
                           "notes.json"})
    write_file(d.store / name, chat_text("x"));
  fs::create_directory(d.store / "chat-3.json");
  ASSERT_EQ(::mkfifo((d.store / "chat-4.json").c_str(), 0600), 0);
  write_file(d.dir / "elsewhere.json", chat_text("secret"));
  fs::create_symlink(d.dir / "elsewhere.json", d.store / "chat-6.json");

  auto rows = list_agent_chats(d.project);
  ASSERT_TRUE(rows.has_value()) << rows.error();
  EXPECT_EQ(ids_of(*rows), std::vector<std::string>{"chat-12"});
  // A restore refuses the link and the FIFO rather than follow or block.
  for (const char* id : {"chat-4", "chat-6"}) {
    auto restored = restore_agent_session(d.project, id);
    ASSERT_FALSE(restored.has_value()) << id;
    EXPECT_TRUE(restored.error().starts_with("failed to open agent session '")) << restored.error();
  }
}

TEST(AgentChatListing, TitlesAndOrder) {
  Draft d;
  d.add_chat("chat-1", chat_text(" \\t two\\n\\n  words\\r\\u3000 "), 100);
  d.add_chat("chat-9", chat_text(std::string(41, 'a')), 100);
  d.add_chat("chat-10", R"({"version":1,"history":[],"transcript":[{"kind":"assistant","text":"only"}]})", 100);
  d.add_chat("chat-2", chat_text("\\u00e9" + std::string(39, 'b')), 200);
  d.add_chat("chat-3", "not json", 50);
  d.add_chat("chat-4", R"({"version":2})", 60);
  d.add_chat("chat-5", "", 70);
  d.add_chat("chat-6", R"({"version":1,"history":[],"transcript":[{"kind":"user","text":" "},{"kind":"user","text":"x"}]})", 40);
  d.add_chat("chat-7", chat_text(std::string(39, 'c') + " dd"), 30);

  auto rows = list_agent_chats(d.project);
  ASSERT_TRUE(rows.has_value()) << rows.error();
  const std::vector<AgentChatSummary> expected = {
      {"chat-2", "\u00e9" + std::string(39, 'b'), 200'000},
      {"chat-9", std::string(40, 'a') + "\u2026", 100'000},
      {"chat-10", "New chat", 100'000},
      {"chat-1", "two words", 100'000},
      {"chat-5", "Unreadable chat", 70'000},
      {"chat-4", "Unreadable chat", 60'000},
      {"chat-3", "Unreadable chat", 50'000},
      {"chat-6", "New chat", 40'000},
      {"chat-7", std::string(39, 'c') + " \u2026", 30'000},
  };
  EXPECT_EQ(*rows, expected);
}

TEST(AgentChatListing, MigratesTheLegacyFileOnce) {
  Draft d;
  const std::string legacy = chat_text("old");
  write_file(d.dir / "agent-session.json", legacy);
  const std::uint64_t before = now_unix_ms();
  auto rows = list_agent_chats(d.project);
  const std::uint64_t after = now_unix_ms();
  ASSERT_TRUE(rows.has_value()) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  const std::string& id = (*rows)[0].chat_id;
  const std::uint64_t n = std::stoull(id.substr(5));
  EXPECT_GE(n, before);
  EXPECT_LE(n, after);
  EXPECT_EQ((*rows)[0].title, "old");
  EXPECT_FALSE(fs::exists(d.dir / "agent-session.json"));
  EXPECT_EQ(read_file(d.chat(id)), legacy);
  // With the store in place a new legacy file is left alone.
  write_file(d.dir / "agent-session.json", legacy);
  auto again = list_agent_chats(d.project);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(ids_of(*again), std::vector<std::string>{id});
  EXPECT_TRUE(fs::exists(d.dir / "agent-session.json"));
}

TEST(AgentChatListing, EmptyDraftCreatesNothing) {
  Draft d;
  auto rows = list_agent_chats(d.project);
  ASSERT_TRUE(rows.has_value());
  EXPECT_TRUE(rows->empty());
  auto restored = restore_agent_session(d.project, "chat-1");
  ASSERT_TRUE(restored.has_value());
  EXPECT_TRUE(restored->history.empty() && restored->transcript.empty());
  EXPECT_TRUE(d.dir.entries().empty());
}

TEST(AgentChatLoad, SizeCapAndVersion) {
  Draft d;
  const std::string body = R"({"version":1,"history":[],"transcript":[]})";
  std::string at_cap = body + std::string(MAX_AGENT_SESSION_BYTES - body.size(), ' ');
  d.add_chat("chat-1", at_cap);
  EXPECT_TRUE(load_agent_session(d.chat("chat-1")).has_value()) << "4194304 bytes go on to parsing";
  d.add_chat("chat-2", at_cap + " ");
  EXPECT_EQ(load_agent_session(d.chat("chat-2")).error(),
            "agent session '" + d.chat("chat-2").string() +
                "' is too large (4194305 bytes; maximum is 4194304 bytes)");
  d.add_chat("chat-3", R"({"version":2,"history":[],"transcript":[]})");
  EXPECT_EQ(load_agent_session(d.chat("chat-3")).error(),
            "unsupported agent session version 2 in '" + d.chat("chat-3").string() + "'; expected 1");
  d.add_chat("chat-4", "");
  EXPECT_TRUE(load_agent_session(d.chat("chat-4")).error().starts_with("failed to parse agent session '" +
                                                                        d.chat("chat-4").string() + "': "));
  EXPECT_TRUE(load_agent_session(d.chat("chat-99")).value().history.empty());
}

AgentSession numbered_session(std::size_t messages, std::size_t entries) {
  AgentSession session;
  for (std::size_t i = 1; i <= messages; ++i) session.history.emplace_back(ai::UserMessage{std::to_string(i), {}});
  for (std::size_t i = 1; i <= entries; ++i) session.transcript.push_back({"status", std::to_string(i)});
  return session;
}

TEST(AgentChatSave, KeepsTheNewestMessagesAndEntries) {
  Draft d;
  ASSERT_TRUE(save_agent_session(d.project, "chat-1", numbered_session(1500, 2500)).has_value());
  EXPECT_EQ(d.dir.entries(), std::vector<std::string>{"agent-chats"});
  EXPECT_EQ(fs::directory_iterator(d.store)->path().filename(), "chat-1.json") << "no temporary file left";
  auto loaded = load_agent_session(d.chat("chat-1"));
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  ASSERT_EQ(loaded->history.size(), 1000u);
  EXPECT_EQ(std::get<ai::UserMessage>(loaded->history.front()).content, "501");
  EXPECT_EQ(std::get<ai::UserMessage>(loaded->history.back()).content, "1500");
  ASSERT_EQ(loaded->transcript.size(), 2000u);
  EXPECT_EQ(loaded->transcript.front().text, "501");
  EXPECT_EQ(loaded->transcript.back().text, "2500");
}

TEST(AgentChatSave, LoadKeepsTheNewestOfAnOversizedFile) {
  Draft d;
  std::string text = R"({"version":1,"history":[)";
  for (int i = 1; i <= 1200; ++i) text += fmt::format(R"({}["user","{}"])", i > 1 ? "," : "", i);
  text += R"(],"transcript":[)";
  for (int i = 1; i <= 2100; ++i) text += fmt::format(R"({}["a","{}"])", i > 1 ? "," : "", i);
  text += "]}";
  d.add_chat("chat-1", text);
  auto loaded = load_agent_session(d.chat("chat-1"));
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  ASSERT_EQ(loaded->history.size(), 1000u);
  EXPECT_EQ(std::get<ai::UserMessage>(loaded->history.front()).content, "201");
  ASSERT_EQ(loaded->transcript.size(), 2000u);
  EXPECT_EQ(loaded->transcript.front().text, "101");
}

TEST(AgentChatSave, TooLargeLeavesTheOldFile) {
  Draft d;
  d.add_chat("chat-1", chat_text("old"));
  AgentSession big;
  big.history.emplace_back(ai::UserMessage{std::string(MAX_AGENT_SESSION_BYTES, 'x'), {}});
  auto saved = save_agent_session(d.project, "chat-1", big);
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(saved.error().starts_with("agent session is too large to save (")) << saved.error();
  EXPECT_TRUE(saved.error().ends_with(" bytes; maximum is 4194304 bytes)")) << saved.error();
  EXPECT_EQ(read_file(d.chat("chat-1")), chat_text("old"));
  EXPECT_EQ(save_agent_session(d.project, "chat-x", big).error(), "invalid agent chat id 'chat-x'");
}

TEST(AgentChatSave, PlantedLinkDoesNotRedirectTheWrite) {
  Draft d;
  fs::create_directories(d.store);
  write_file(d.dir / "victim.txt", "keep");
  fs::create_symlink(d.dir / "victim.txt", d.store / ".chat-1.tmp");
  AgentSession session;
  session.transcript.push_back({"user", "hi"});
  auto saved = save_agent_session(d.project, "chat-1", session);
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(read_file(d.dir / "victim.txt"), "keep");
  EXPECT_FALSE(fs::exists(fs::symlink_status(d.store / ".chat-1.tmp")));
  struct stat st {};
  ASSERT_EQ(::lstat(d.chat("chat-1").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  auto restored = restore_agent_session(d.project, "chat-1");
  ASSERT_TRUE(restored.has_value());
  EXPECT_EQ(restored->transcript, session.transcript);
}

TEST(AgentChatSave, ReplacesAnExistingChat) {
  Draft d;
  AgentSession first;
  first.transcript.push_back({"user", "first"});
  ASSERT_TRUE(save_agent_session(d.project, "chat-1", first).has_value());
  AgentSession second;
  second.history.emplace_back(ai::AssistantMessage{"ok", {{"c1", "tool", json::Value::parse(R"({"b":1,"a":2})")}}});
  ASSERT_TRUE(save_agent_session(d.project, "chat-1", second).has_value());
  auto restored = restore_agent_session(d.project, "chat-1");
  ASSERT_TRUE(restored.has_value());
  EXPECT_TRUE(restored->transcript.empty());
  ASSERT_EQ(restored->history.size(), 1u);
  EXPECT_EQ(std::get<ai::AssistantMessage>(restored->history[0]).tool_calls[0].arguments,
            json::Value::parse(R"({"a":2,"b":1})"));
  EXPECT_NE(read_file(d.chat("chat-1")).find("\"a\": 2,\n"), std::string::npos);
}

TEST(AgentChatSave, ReplaceFailureKeepsWhatIsThere) {
  Draft d;
  // A non-empty folder under the chat file's name cannot be replaced.
  fs::create_directories(d.chat("chat-1") / "inside");
  AgentSession session;
  session.transcript.push_back({"user", "hi"});
  auto saved = save_agent_session(d.project, "chat-1", session);
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(saved.error().starts_with("failed to replace agent session '" + d.chat("chat-1").string() + "': "))
      << saved.error();
  EXPECT_TRUE(fs::exists(d.chat("chat-1") / "inside"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(d.store / ".chat-1.tmp"))) << "the temporary file is cleaned up";
}

TEST(AgentChatListing, StoreThatIsNotAFolderFailsTheListing) {
  Draft d;
  write_file(d.store, "not a folder");
  write_file(d.dir / "agent-session.json", chat_text("old"));
  auto rows = list_agent_chats(d.project);
  ASSERT_FALSE(rows.has_value());
  EXPECT_TRUE(rows.error().starts_with("failed to list agent chats '" + d.store.string() + "': ")) << rows.error();
  EXPECT_TRUE(fs::exists(d.dir / "agent-session.json")) << "no migration once the store name is taken";
  EXPECT_TRUE(save_agent_session(d.project, "chat-1", AgentSession{}).error().starts_with(
      "failed to create agent session directory '"));
}

}  // namespace
}  // namespace morvane::desktop::agent
