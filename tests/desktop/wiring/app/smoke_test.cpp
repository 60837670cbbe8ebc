// The program itself: started offscreen (and once under a virtual X
// server), it must report its engine session and show the preview worker's
// first frame; the test then ends it. Started without any display it must
// say so in one line instead of letting the toolkit abort.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/gpu_required.hpp"
#include "tests/support/temp_dir.hpp"

extern char** environ;

namespace {

struct Outcome {
  bool ready = false;
  bool frame = false;
  bool no_gpu = false;
  // Set when the program ended by itself before the test ended it.
  std::optional<int> exit_status;
  // Its standard error.
  std::string log;
};

std::string env_name(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// The test's environment without the variables named in `unset` or set in
// `env`, then `env`: the first entry of a name is the one getenv finds.
std::vector<std::string> child_environment(const std::vector<std::string>& env, const std::vector<std::string>& unset) {
  std::vector<std::string> removed = unset;
  for (const std::string& extra : env) removed.push_back(env_name(extra));
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    if (std::find(removed.begin(), removed.end(), env_name(entry)) == removed.end()) out.push_back(entry);
  }
  out.insert(out.end(), env.begin(), env.end());
  return out;
}

// Runs `argv` in its own process group with `env` added and `unset` removed,
// reads its standard error until both lines appear, the program ends or 90 s
// pass, then kills the group. Standard output goes nowhere.
Outcome run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    const std::vector<std::string>& unset = {}) {
  Outcome out;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return out;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);

  std::vector<std::string> env_text = child_environment(env, unset);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);

  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, argp[0], &actions, &attr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(pipe_fds[1]);
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    out.log = "spawn failed";
    return out;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  char buffer[4096];
  bool ended = false;
  while (!(out.ready && out.frame) && !out.no_gpu && std::chrono::steady_clock::now() < deadline) {
    pollfd fd{pipe_fds[0], POLLIN, 0};
    if (::poll(&fd, 1, 200) <= 0) continue;
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n <= 0) {  // the program ended
      ended = true;
      break;
    }
    out.log.append(buffer, static_cast<std::size_t>(n));
    out.ready = out.log.find("engine session ready") != std::string::npos;
    out.frame = out.log.find("first preview frame shown") != std::string::npos;
    out.no_gpu = out.log.find("preview worker exited") != std::string::npos;
  }
  int status = 0;
  if (ended) {
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) out.exit_status = WEXITSTATUS(status);
    ::kill(-pid, SIGKILL);  // whatever it left behind in its group
  } else {
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  ::close(pipe_fds[0]);
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> program_env(const morvane::testing::TempDir& home, const char* platform) {
  return {"MORVANE_LOG=debug",
          std::string("QT_QPA_PLATFORM=") + platform,
          "HOME=" + home.path().string(),
          "XDG_DATA_HOME=" + (home.path() / "data").string(),
          "ASAN_OPTIONS=detect_leaks=0"};
}

TEST(ProgramSmoke, OffscreenShowsTheFirstFrame) {
  morvane::testing::TempDir home;
  const Outcome out = run_program({MORVANE_PROGRAM}, program_env(home, "offscreen"));
  if (out.no_gpu) MORVANE_SKIP_OR_FAIL_WITHOUT_GPU(out.log);
  EXPECT_TRUE(out.ready) << out.log;
  EXPECT_TRUE(out.frame) << out.log;
  EXPECT_FALSE(std::filesystem::exists(home.path() / ".morvane" / "config.toml")) << "start-up writes no settings";
}

TEST(ProgramSmoke, UnderAVirtualXServerShowsTheFirstFrame) {
  if (::access("/usr/bin/xvfb-run", X_OK) != 0) {
    // A window test that cannot open its display fails in CI.
    if (morvane::testing::gpu_required()) FAIL() << "CI=true needs xvfb-run (Debian package xvfb)";
    GTEST_SKIP() << "xvfb-run is not installed";
  }
  morvane::testing::TempDir home;
  const Outcome out =
      run_program({"/usr/bin/xvfb-run", "-a", MORVANE_PROGRAM}, program_env(home, "xcb"));
  if (out.no_gpu) MORVANE_SKIP_OR_FAIL_WITHOUT_GPU(out.log);
  EXPECT_TRUE(out.ready) << out.log;
  EXPECT_TRUE(out.frame) << out.log;
}

// Without a display (or one named empty) the program says what it needs in
// one line and ends with status 1, before the toolkit can abort on its
// platform plugin.
TEST(ProgramSmoke, WithoutADisplayNamesTheSessionItNeeds) {
  const struct {
    std::vector<std::string> env;
    const char* why;
  } cases[] = {
      {{}, "no display variable at all"},
      {{"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="}, "empty values name no display"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    morvane::testing::TempDir home;
    std::vector<std::string> env = {"HOME=" + home.path().string(), "XDG_DATA_HOME=" + (home.path() / "data").string(),
                                    "ASAN_OPTIONS=detect_leaks=0"};
    env.insert(env.end(), c.env.begin(), c.env.end());
    const Outcome out = run_program({MORVANE_PROGRAM}, env, {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
    ASSERT_TRUE(out.exit_status.has_value()) << out.log;
    EXPECT_EQ(*out.exit_status, 1) << out.log;
    const std::vector<std::string> lines = lines_of(out.log);
    ASSERT_EQ(lines.size(), 1u) << out.log;
    EXPECT_TRUE(std::regex_search(lines[0], std::regex(R"(\bDISPLAY\b)"))) << lines[0];
    EXPECT_TRUE(std::regex_search(lines[0], std::regex(R"(\bWAYLAND_DISPLAY\b)"))) << lines[0];
    EXPECT_EQ(lines[0].rfind("Error: ", 0), 0u) << lines[0];
  }
}

}  // namespace
