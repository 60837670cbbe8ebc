#include "desktop/agent/chat_store.hpp"
#include "desktop/agent/session_conversions.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <system_error>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/bounded_file.hpp"
#include "core/utf8.hpp"
#include "core/white_space.hpp"

namespace morvane::desktop::agent {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStoreFolder = "agent-chats";
constexpr std::string_view kLegacyFile = "agent-session.json";

std::string os_text(int error) { return std::system_category().message(error); }

// The folder holding the project file; none for an empty path or a root.
std::optional<fs::path> project_parent(const fs::path& project) {
  if (project.empty() || !project.has_relative_path()) return std::nullopt;
  return project.parent_path();
}

std::uint64_t unix_ms(std::int64_t seconds, std::int64_t nanoseconds) noexcept {
  if (seconds < 0) return 0;
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  const auto s = static_cast<std::uint64_t>(seconds);
  if (s > max / 1000) return max;
  const std::uint64_t ms = s * 1000;
  const auto extra = static_cast<std::uint64_t>(nanoseconds / 1000000);
  return ms > max - extra ? max : ms + extra;
}

bool entry_exists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool is_regular_file_no_follow(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void sync_folder(const fs::path& folder) {
  const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

// Writes the text to a fresh file at `path`: a stale file of that name is
// removed first and the new one is created exclusively, so a link planted
// under the name is removed, never followed.
std::expected<void, int> write_fresh_file(const fs::path& path, std::string_view text) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(errno);
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd) return std::unexpected(errno);
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd.get(), text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return std::unexpected(errno);
  if (::close(fd.release()) != 0) return std::unexpected(errno);
  return {};
}

std::string no_parent_chats(const fs::path& project) {
  return fmt::format("cannot locate agent chats for project path '{}': no parent directory", project.string());
}

}  // namespace

bool is_agent_chat_id(std::string_view id) noexcept {
  if (id.size() < 6 || !id.starts_with("chat-")) return false;
  return std::all_of(id.begin() + 5, id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::uint64_t now_unix_ms() noexcept {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  if (ns < 0) return 0;
  return unix_ms(ns / 1000000000, ns % 1000000000);
}

StoreResult<std::string> allocate_agent_chat_id(const fs::path& project) {
  return allocate_agent_chat_id_from(project, now_unix_ms());
}

StoreResult<std::string> allocate_agent_chat_id_from(const fs::path& project, std::uint64_t base_ms) {
  const auto parent = project_parent(project);
  if (!parent) return std::unexpected(no_parent_chats(project));
  const fs::path store = *parent / kStoreFolder;
  for (std::uint64_t i = 0; i < CHAT_ID_ATTEMPTS; ++i) {
    if (base_ms > std::numeric_limits<std::uint64_t>::max() - i) break;
    std::string candidate = fmt::format("chat-{}", base_ms + i);
    if (!entry_exists(store / (candidate + ".json"))) return candidate;
  }
  return std::unexpected(std::string("could not allocate a unique agent chat id"));
}

StoreResult<fs::path> agent_chat_path(const fs::path& project, std::string_view chat_id) {
  if (!is_agent_chat_id(chat_id)) return std::unexpected(fmt::format("invalid agent chat id '{}'", chat_id));
  const auto parent = project_parent(project);
  if (!parent) return std::unexpected(no_parent_chats(project));
  return *parent / kStoreFolder / (std::string(chat_id) + ".json");
}

StoreResult<void> migrate_agent_session(const fs::path& project) {
  const auto parent = project_parent(project);
  if (!parent)
    return std::unexpected(
        fmt::format("cannot locate agent session for project path '{}': no parent directory", project.string()));
  const fs::path legacy = *parent / kLegacyFile;
  const fs::path store = *parent / kStoreFolder;
  if (entry_exists(store) || !entry_exists(legacy)) return {};
  std::error_code ec;
  fs::create_directories(store, ec);
  if (ec) return std::unexpected(fmt::format("failed to create agent chat directory '{}': {}", store.string(), ec.message()));
  auto id = allocate_agent_chat_id(project);
  if (!id) return std::unexpected(std::move(id).error());
  auto target = agent_chat_path(project, *id);
  if (!target) return std::unexpected(std::move(target).error());
  fs::rename(legacy, *target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(store, ignored);
    return std::unexpected(fmt::format("failed to migrate agent session '{}' to '{}': {}", legacy.string(),
                                       target->string(), ec.message()));
  }
  return {};
}

std::string agent_chat_title(const std::vector<PersistedTranscriptEntry>& transcript) {
  const auto first_user =
      std::find_if(transcript.begin(), transcript.end(), [](const auto& e) { return e.kind == "user"; });
  if (first_user == transcript.end()) return "New chat";
  const std::string_view text = first_user->text;
  std::string title;
  std::size_t chars = 0;
  bool pending_space = false;
  bool cut = false;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const char32_t c = next_char(text, i);
    if (is_white_space(c)) {
      pending_space = !title.empty();
      continue;
    }
    const std::size_t needed = pending_space ? 2 : 1;
    if (chars + needed > CHAT_TITLE_MAX_CHARS) {
      // A space that would be the 41st character still means the title goes on.
      if (pending_space && chars < CHAT_TITLE_MAX_CHARS) title.push_back(' ');
      cut = true;
      break;
    }
    if (pending_space) {
      title.push_back(' ');
      ++chars;
      pending_space = false;
    }
    title.append(text.substr(start, i - start));
    ++chars;
  }
  if (title.empty()) return "New chat";
  if (cut) title += "\u2026";
  return title;
}

StoreResult<std::vector<AgentChatSummary>> list_agent_chats(const fs::path& project) {
  if (auto migrated = migrate_agent_session(project); !migrated) return std::unexpected(std::move(migrated).error());
  const fs::path store = *project_parent(project) / kStoreFolder;
  std::vector<AgentChatSummary> rows;
  std::error_code ec;
  fs::directory_iterator it(store, ec);
  if (ec == std::errc::no_such_file_or_directory) return rows;
  if (ec) return std::unexpected(fmt::format("failed to list agent chats '{}': {}", store.string(), ec.message()));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    const std::string name = path.filename().string();
    if (!name.ends_with(".json") || !is_agent_chat_id(std::string_view(name).substr(0, name.size() - 5))) continue;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;  // removed since the folder was read
      return std::unexpected(
          fmt::format("failed to read an agent chat entry in '{}': {}", store.string(), os_text(errno)));
    }
    // Only regular files: links, folders, FIFOs and devices are not chats.
    if (!S_ISREG(st.st_mode)) continue;
    AgentChatSummary row;
    row.chat_id = name.substr(0, name.size() - 5);
    row.updated_at_ms = unix_ms(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    auto session = load_agent_session(path);
    row.title = session ? agent_chat_title(session->transcript) : "Unreadable chat";
    rows.push_back(std::move(row));
  }
  if (ec)
    return std::unexpected(fmt::format("failed to read an agent chat entry in '{}': {}", store.string(), ec.message()));
  // Ids are unique, so this order is total and a plain sort is stable too.
  std::sort(rows.begin(), rows.end(), [](const AgentChatSummary& a, const AgentChatSummary& b) {
    if (a.updated_at_ms != b.updated_at_ms) return a.updated_at_ms > b.updated_at_ms;
    return a.chat_id > b.chat_id;
  });
  return rows;
}

StoreResult<AgentSession> load_agent_session(const fs::path& chat_file) {
  const std::string shown = chat_file.string();
  const UniqueFd fd(::open(chat_file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return AgentSession{};
    return std::unexpected(fmt::format("failed to open agent session '{}': {}", shown, os_text(errno)));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0)
    return std::unexpected(fmt::format("failed to inspect agent session '{}': {}", shown, os_text(errno)));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(fmt::format("failed to open agent session '{}': not a regular file", shown));
  const auto too_large = [&](std::uint64_t size) {
    return std::unexpected(fmt::format("agent session '{}' is too large ({} bytes; maximum is {} bytes)", shown, size,
                                       MAX_AGENT_SESSION_BYTES));
  };
  if (static_cast<std::uint64_t>(st.st_size) > MAX_AGENT_SESSION_BYTES) return too_large(st.st_size);
  // Sized from the file, one byte more to see it end; a file that grows
  // while read is followed to one byte past the cap.
  constexpr std::size_t read_limit = static_cast<std::size_t>(MAX_AGENT_SESSION_BYTES) + 1;
  std::string text(static_cast<std::size_t>(st.st_size) + 1, '\0');
  std::size_t got = 0;
  for (;;) {
    if (got == text.size()) {
      if (text.size() >= read_limit) break;
      text.resize(std::min(read_limit, text.size() * 2));
    }
    const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(fmt::format("failed to read agent session '{}': {}", shown, os_text(errno)));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > MAX_AGENT_SESSION_BYTES) return too_large(got);
  text.resize(got);
  auto read = read_persisted_session_if_version(text, AGENT_SESSION_VERSION);
  if (!read) return std::unexpected(agent_session_parse_error(chat_file, read.error()));
  if (!read->session)
    return std::unexpected(fmt::format("unsupported agent session version {} in '{}'; expected {}", read->version, shown,
                                       AGENT_SESSION_VERSION));
  std::string().swap(text);
  PersistedSession& session = *read->session;
  trim_restored_history(session.history);
  trim_restored_transcript(session.transcript);
  return session_from_persisted(std::move(session));
}

StoreResult<AgentSession> restore_agent_session(const fs::path& project, std::string_view chat_id) {
  if (auto migrated = migrate_agent_session(project); !migrated) return std::unexpected(std::move(migrated).error());
  auto path = agent_chat_path(project, chat_id);
  if (!path) return std::unexpected(std::move(path).error());
  return load_agent_session(*path);
}

StoreResult<void> save_agent_session(const fs::path& project, std::string_view chat_id, const AgentSession& session) {
  auto path = agent_chat_path(project, chat_id);
  if (!path) return std::unexpected(std::move(path).error());
  const fs::path store = path->parent_path();
  const fs::path temporary = store / fmt::format(".{}.tmp", chat_id);
  std::error_code ec;
  fs::create_directories(store, ec);
  if (ec)
    return std::unexpected(
        fmt::format("failed to create agent session directory '{}': {}", store.string(), ec.message()));

  PersistedSession record;
  record.version = AGENT_SESSION_VERSION;
  const std::size_t skip_messages =
      session.history.size() > MAX_PERSISTED_HISTORY ? session.history.size() - MAX_PERSISTED_HISTORY : 0;
  record.history.reserve(session.history.size() - skip_messages);
  for (std::size_t i = skip_messages; i < session.history.size(); ++i)
    record.history.push_back(message_to_persisted(session.history[i]));
  const std::size_t skip_entries = session.transcript.size() > MAX_PERSISTED_TRANSCRIPT
                                       ? session.transcript.size() - MAX_PERSISTED_TRANSCRIPT
                                       : 0;
  record.transcript.assign(session.transcript.begin() + static_cast<std::ptrdiff_t>(skip_entries),
                           session.transcript.end());
  auto text = write_persisted_session(record);
  if (!text) return std::unexpected(fmt::format("failed to serialize agent session: {}", text.error().text));
  if (text->size() > MAX_AGENT_SESSION_BYTES)
    return std::unexpected(fmt::format("agent session is too large to save ({} bytes; maximum is {} bytes)",
                                       text->size(), MAX_AGENT_SESSION_BYTES));

  if (auto written = write_fresh_file(temporary, *text); !written) {
    ::unlink(temporary.c_str());
    return std::unexpected(
        fmt::format("failed to write temporary agent session '{}': {}", temporary.string(), os_text(written.error())));
  }
  if (::rename(temporary.c_str(), path->c_str()) == 0) {
    sync_folder(store);
    return {};
  }
  int last_error = errno;
  bool chat_file_removed = false;
  if (is_regular_file_no_follow(*path)) {
    if (::unlink(path->c_str()) == 0) {
      chat_file_removed = true;
      if (::rename(temporary.c_str(), path->c_str()) == 0) {
        sync_folder(store);
        return {};
      }
    }
    last_error = errno;
  }
  // Once the chat file is gone the temporary file is the chat's only copy.
  if (!chat_file_removed) ::unlink(temporary.c_str());
  return std::unexpected(fmt::format("failed to replace agent session '{}': {}", path->string(), os_text(last_error)));
}

}  // namespace morvane::desktop::agent
