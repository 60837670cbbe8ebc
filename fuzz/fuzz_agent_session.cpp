// Feeds arbitrary bytes to the assistant chat loader as a chat file. A chat
// it accepts is written back and must load again to the same conversation
// and write the same text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "desktop/agent/chat_store.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

namespace agent = morvane::desktop::agent;

const std::filesystem::path& chat_file() {
  static const std::filesystem::path path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "morvane-fuzz-chat-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return std::filesystem::path(pattern) / "chat-1.json";
  }();
  return path;
}

agent::PersistedSession to_record(const agent::AgentSession& session) {
  agent::PersistedSession record{agent::AGENT_SESSION_VERSION, {}, session.transcript};
  for (const auto& message : session.history) record.history.push_back(agent::message_to_persisted(message));
  return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using morvane::fuzz::check;
  {
    std::ofstream out(chat_file(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto session = agent::load_agent_session(chat_file());
  if (!session) {
    check(!session.error().empty());
    return 0;
  }
  auto text = agent::write_persisted_session(to_record(*session));
  if (!text) return 0;  // text that is not UTF-8 cannot come from a parse; numbers may be out of range
  auto again = agent::read_persisted_session(*text);
  check(again.has_value());
  auto rewritten = agent::write_persisted_session(to_record(agent::session_from_persisted(std::move(*again))));
  check(rewritten.has_value() && *rewritten == *text);
  return 0;
}
