// The assistant chat store: listing 200 chats of 1 MiB each (every file is
// read and parsed for its title) beside reading and parsing the same files
// with plain nlohmann, and saving one chat of nearly 4 MiB.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "desktop/agent/chat_store.hpp"

namespace {

namespace fs = std::filesystem;
namespace agent = morvane::desktop::agent;

// A conversation of about `bytes` of text: user, assistant with a tool call,
// tool result, and transcript rows.
agent::AgentSession conversation(std::size_t bytes) {
  agent::AgentSession session;
  const std::string words = "trim the intro and add a fade \"soft\" to clip 3\n";
  std::size_t size = 0;
  for (int i = 0; size < bytes; ++i) {
    std::string text;
    while (text.size() < 700) text += words;
    session.history.emplace_back(morvane::ai::UserMessage{text, {}});
    session.history.emplace_back(morvane::ai::AssistantMessage{
        text, {{fmt::format("call_{}", i), "split_clip",
                nlohmann::json{{"clip_id", fmt::format("clip-{}", i)}, {"at", 1.25 * i}, {"keep", true}}}}});
    session.history.emplace_back(morvane::ai::ToolResultMessage{fmt::format("call_{}", i), "ok: split", {}});
    session.transcript.push_back({"user", text});
    session.transcript.push_back({"assistant", text});
    size += 4 * text.size() + 400;
  }
  return session;
}

class ChatFolder {
 public:
  ChatFolder(int chats, std::size_t bytes_each) {
    std::string pattern = (fs::temp_directory_path() / "morvane-chats-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    base_ = pattern;
    project_ = base_ / "project.morvane";
    const agent::AgentSession session = conversation(bytes_each);
    for (int i = 0; i < chats; ++i) {
      if (!agent::save_agent_session(project_, fmt::format("chat-{}", 1000 + i), session)) std::abort();
    }
  }
  ~ChatFolder() {
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  const fs::path& project() const { return project_; }
  fs::path store() const { return base_ / "agent-chats"; }

 private:
  fs::path base_;
  fs::path project_;
};

void BM_ListChats(benchmark::State& state) {
  static ChatFolder folder(200, 1 << 20);
  for (auto _ : state) {
    auto rows = agent::list_agent_chats(folder.project());
    if (!rows || rows->size() != 200) state.SkipWithError("listing failed");
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_ListChats)->Unit(benchmark::kMillisecond);

void BM_ParseChatsWithNlohmann(benchmark::State& state) {
  static ChatFolder folder(200, 1 << 20);
  for (auto _ : state) {
    std::size_t parsed = 0;
    for (const auto& entry : fs::directory_iterator(folder.store())) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::string text(entry.file_size(), '\0');
      in.read(text.data(), static_cast<std::streamsize>(text.size()));
      auto value = nlohmann::json::parse(text);
      parsed += value.size();
    }
    benchmark::DoNotOptimize(parsed);
  }
}
BENCHMARK(BM_ParseChatsWithNlohmann)->Unit(benchmark::kMillisecond);

void BM_SaveLargeChat(benchmark::State& state) {
  static ChatFolder folder(0, 0);
  const agent::AgentSession session = conversation(4'000'000);
  for (auto _ : state) {
    auto saved = agent::save_agent_session(folder.project(), "chat-1", session);
    if (!saved) state.SkipWithError(saved.error().c_str());
  }
}
BENCHMARK(BM_SaveLargeChat)->Unit(benchmark::kMillisecond);

}  // namespace
