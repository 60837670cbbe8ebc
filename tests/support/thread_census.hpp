#pragma once
// The threads of this process other than the caller, by name, read from
// /proc. Test binaries check at the end that none is left: a thread still
// running at exit (a decoder's, a GPU driver's, a font library's start-up
// thread) races the leak checker's tracer, which then crashes now and then.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace morvane::testing {

inline std::vector<std::string> other_threads() {
  std::vector<std::string> names;
  const std::string self = std::to_string(::gettid());
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    if (entry.path().filename() == self) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    std::getline(comm, name);
    names.push_back(name.empty() ? entry.path().filename().string() : name);
  }
  return names;
}

// Gives threads that are finishing on their own (a library's one-off start-up
// work, slow on a loaded machine) up to `limit` to end; the names of those
// still running beyond the first `allowed`, or none.
inline std::vector<std::string> threads_still_running(std::chrono::milliseconds limit, std::size_t allowed = 0) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    std::vector<std::string> names = other_threads();
    if (names.size() <= allowed || std::chrono::steady_clock::now() >= deadline) {
      return names.size() <= allowed ? std::vector<std::string>{} : names;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace morvane::testing
