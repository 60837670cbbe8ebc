#pragma once
// A launcher that records the commands it was asked to start.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/external_open/external_open.hpp"

namespace morvane::desktop::external_open::fake {

class RecordingLauncher final : public Launcher {
 public:
  struct Launch {
    LaunchCommand command;
    std::optional<LaunchCommand> fallback;
  };

  std::expected<void, std::string> launch(const LaunchCommand& command,
                                          const std::optional<LaunchCommand>& fallback) override {
    std::lock_guard lock(mutex_);
    if (refuse) return std::unexpected(std::string("No such file or directory"));
    launches_.push_back({command, fallback});
    return {};
  }
  std::vector<Launch> launches() {
    std::lock_guard lock(mutex_);
    return launches_;
  }

  bool refuse = false;

 private:
  std::mutex mutex_;
  std::vector<Launch> launches_;
};

}  // namespace morvane::desktop::external_open::fake
