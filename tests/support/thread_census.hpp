#pragma once
// The threads of this process other than the caller, by name, read from
// /proc. Test binaries check at the end that none is left: a thread still
// running at exit (a decoder's, a GPU driver's) races the leak checker's
// tracer, which then crashes now and then.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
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

}  // namespace morvane::testing
