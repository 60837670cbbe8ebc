#include "desktop/external_open/external_open.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <stop_token>

#include <fmt/format.h>

#include "core/named_thread.hpp"
#include "core/utf8.hpp"
#include "core/white_space.hpp"

extern char** environ;

namespace morvane::desktop::external_open {

namespace {

using Failure = std::unexpected<std::string>;

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

struct CodePoint {
  std::size_t offset;
  std::size_t length;
  char32_t value;
};

std::vector<CodePoint> decode(std::string_view text) {
  std::vector<CodePoint> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Scalar c = decode_utf8(text, i);
    out.push_back({i, c.length, c.value});
    i += c.length;
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool ends_with_desktop(const std::filesystem::path& path) {
  const std::string name = ascii_lower(path.filename().string());
  constexpr std::string_view suffix = ".desktop";
  return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

constexpr auto kReapPoll = std::chrono::milliseconds(50);

// Waits for the child to end, looking every 50 ms so that a stop can end the
// wait; false when the stop came first (the child is then left to the
// system, which reaps it once the program has ended).
bool reap(pid_t pid, int& status, const std::stop_token& stop) {
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return true;
    if (done < 0 && errno != EINTR) return true;  // not our child any more: nothing to wait for
    if (done == 0 && !sleep_unless_stopped(stop, kReapPoll)) return false;
  }
}

// Starts one child with its standard streams on /dev/null; the error number
// on failure.
int spawn(const LaunchCommand& command, pid_t& pid) {
  std::vector<std::string> storage;
  storage.reserve(command.arguments.size() + 1);
  storage.push_back(command.program);
  storage.insert(storage.end(), command.arguments.begin(), command.arguments.end());
  std::vector<char*> argv;
  argv.reserve(storage.size() + 1);
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  sigset_t no_signals;
  sigemptyset(&no_signals);
  posix_spawnattr_setsigmask(&attributes, &no_signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  const int rc = ::posix_spawnp(&pid, command.program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return rc;
}

}  // namespace

std::expected<void, std::string> SpawnLauncher::launch(const LaunchCommand& command,
                                                       const std::optional<LaunchCommand>& fallback) {
  pid_t pid = 0;
  int rc = spawn(command, pid);
  if (rc != 0 && fallback) {
    rc = spawn(*fallback, pid);
    if (rc != 0) return Failure(std::strerror(rc));
    start_reaper([pid](std::stop_token stop) {
      int status = 0;
      (void)reap(pid, status, stop);
    });
    return {};
  }
  if (rc != 0) return Failure(std::strerror(rc));
  // The reaper starts the fallback when the first program reports failure.
  start_reaper([pid, fallback](std::stop_token stop) {
    int status = 0;
    if (!reap(pid, status, stop)) return;
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (ok || !fallback) return;
    pid_t second = 0;
    if (spawn(*fallback, second) == 0) (void)reap(second, status, stop);
  });
  return {};
}

void SpawnLauncher::start_reaper(std::move_only_function<void(std::stop_token)> body) {
  // A child whose reaper cannot start stays a zombie until the program ends.
  (void)reapers_.start("morvane-reaper", std::move(body));
}

namespace {

std::shared_ptr<SpawnLauncher> system_spawn_launcher() {
  static const std::shared_ptr<SpawnLauncher> launcher = std::make_shared<SpawnLauncher>();
  return launcher;
}

}  // namespace

std::shared_ptr<Launcher> system_launcher() { return system_spawn_launcher(); }

void join_system_launcher_reapers() { system_spawn_launcher()->join_reapers(); }

std::expected<void, std::string> check_existing_absolute_path(const std::filesystem::path& path) {
  if (!path.is_absolute()) return Failure("external path must be absolute");
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return Failure("external path does not exist");
  return {};
}

std::expected<void, std::string> check_openable_path(const std::filesystem::path& path) {
  if (auto exists = check_existing_absolute_path(path); !exists) return exists;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return Failure("external path does not exist");
  if (S_ISDIR(info.st_mode)) return {};
  const bool executable = S_ISREG(info.st_mode) && (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
  if (executable || ends_with_desktop(path)) return Failure("external path is an executable or launcher");
  return {};
}

std::expected<ExternalTarget, std::string> check_external_url(std::string_view target) {
  const std::vector<CodePoint> points = decode(target);
  std::size_t first = 0;
  std::size_t last = points.size();
  while (first < last && is_white_space(points[first].value)) ++first;
  while (last > first && is_white_space(points[last - 1].value)) --last;
  if (first == last) return Failure("external target must not be empty");
  if (last - first > kMaxTargetCharacters) return Failure("external target is too long");
  for (std::size_t i = first; i < last; ++i)
    if (is_control(points[i].value)) return Failure("external target contains control characters");
  const std::size_t begin = points[first].offset;
  const std::size_t end = points[last - 1].offset + points[last - 1].length;
  const std::string_view text = target.substr(begin, end - begin);

  const std::size_t separator = text.find("://");
  if (separator == std::string_view::npos) {
    const std::filesystem::path path{std::string(text)};
    if (auto openable = check_openable_path(path); !openable) return Failure(std::move(openable).error());
    return ExternalTarget{ExternalTarget::Kind::Path, std::string(text)};
  }
  const std::string scheme = ascii_lower(text.substr(0, separator));
  if (scheme != "http" && scheme != "https") return Failure("external URLs must use http or https");
  const std::string_view rest = text.substr(separator + 3);
  if (rest.empty()) return Failure("external URL is malformed");
  for (const CodePoint& c : decode(rest))
    if (is_white_space(c.value)) return Failure("external URL is malformed");
  return ExternalTarget{ExternalTarget::Kind::Url, std::string(text)};
}

std::string external_target_text(const ExternalTarget& target) { return target.text; }

std::string file_uri(const std::filesystem::path& path) {
  std::string out = "file://";
  for (const char ch : path.native()) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out.push_back(ch);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::expected<void, std::string> launch_system_opener(Launcher& launcher, std::string_view program,
                                                      std::vector<std::string> arguments,
                                                      std::optional<LaunchCommand> fallback) {
  auto started = launcher.launch(LaunchCommand{std::string(program), std::move(arguments)}, fallback);
  if (!started) return Failure("could not launch the system opener: " + started.error());
  return {};
}

std::expected<void, std::string> open_external(Launcher& launcher, const std::filesystem::path& path) {
  if (auto exists = check_existing_absolute_path(path); !exists) return exists;
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = path;
  std::vector<std::string> show_items = {"--session",
                                         "--print-reply",
                                         "--reply-timeout=5000",
                                         "--dest=org.freedesktop.FileManager1",
                                         "--type=method_call",
                                         "/org/freedesktop/FileManager1",
                                         "org.freedesktop.FileManager1.ShowItems",
                                         "array:string:" + file_uri(path),
                                         "string:"};
  return launch_system_opener(launcher, kRevealProgram, std::move(show_items),
                              LaunchCommand{std::string(kOpenProgram), {folder.string()}});
}

std::expected<void, std::string> open_external_target(Launcher& launcher, const ExternalTarget& target) {
  if (target.kind == ExternalTarget::Kind::Path) {
    if (auto openable = check_openable_path(std::filesystem::path(target.text)); !openable) return openable;
  }
  return launch_system_opener(launcher, kOpenProgram, {target.text});
}

}  // namespace morvane::desktop::external_open
