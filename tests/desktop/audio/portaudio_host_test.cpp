// Probing the sound system at start leaves no trace outside the log: ALSA
// and JACK write nothing on standard error, and no JACK metadata database is
// left under /dev/shm. The probe runs in a child process with a /dev/shm of
// its own, so files other programs keep there do not count.

#include "desktop/audio/portaudio_host.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/gpu_required.hpp"
#include "tests/support/temp_dir.hpp"

namespace morvane::desktop::audio {
namespace {

bool write_file(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

// A mount namespace with an empty tmpfs on /dev/shm; without root, inside a
// user namespace that maps the caller's own ids (libjack names its files
// after the user id).
bool isolate_dev_shm() {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWNS) != 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    if (!write_file("/proc/self/setgroups", "deny") ||
        !write_file("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
        !write_file("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
      return false;
  }
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return ::mount("morvane-test-shm", "/dev/shm", "tmpfs", 0, "mode=1777") == 0;
}

constexpr int kNotIsolated = 3;

// In the child: standard error into `errors`, the probe, then the names in
// /dev/shm into `shm`, one per line.
[[noreturn]] void probe_in_child(const std::filesystem::path& errors, const std::filesystem::path& shm) {
  if (!isolate_dev_shm()) ::_exit(kNotIsolated);
  const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) ::_exit(4);
  {
    PortAudioHost host;
    (void)host.default_output_device();
  }
  std::ofstream names(shm);
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm"))
    names << entry.path().filename().string() << '\n';
  names.close();
  ::_exit(names ? 0 : 5);
}

std::vector<std::string> lines_of(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string lower(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

TEST(PortAudioHost, ProbingTheOutputLeavesNoAlsaOrJackTraces) {
  morvane::testing::TempDir dir;
  const std::filesystem::path errors = dir.path() / "stderr.txt";
  const std::filesystem::path shm = dir.path() / "shm.txt";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) probe_in_child(errors, shm);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the probe died with status " << status;
  if (WEXITSTATUS(status) == kNotIsolated) {
    // Not a display test, but CI must not lose this check to a runner that
    // cannot make namespaces.
    if (morvane::testing::gpu_required()) FAIL() << "CI=true needs a private /dev/shm (mount namespaces)";
    GTEST_SKIP() << "no mount namespace for a private /dev/shm";
  }
  ASSERT_EQ(WEXITSTATUS(status), 0);

  for (const std::string& line : lines_of(errors)) {
    const std::string text = lower(line);
    EXPECT_EQ(text.find("alsa lib"), std::string::npos) << line;
    EXPECT_EQ(text.find("jack"), std::string::npos) << line;
    EXPECT_EQ(text.find("cannot connect to server"), std::string::npos) << line;
  }
  for (const std::string& name : lines_of(shm)) EXPECT_FALSE(name.starts_with("jack")) << "/dev/shm/" << name;
}

}  // namespace
}  // namespace morvane::desktop::audio
