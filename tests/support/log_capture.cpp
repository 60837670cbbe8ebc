#include "tests/support/log_capture.hpp"

#include <mutex>

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include "core/log.hpp"

namespace morvane::testing {

namespace {

std::mutex g_mutex;
std::vector<std::string> g_lines;

class CollectingSink final : public spdlog::sinks::base_sink<std::mutex> {
 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    std::lock_guard lock(g_mutex);
    g_lines.emplace_back(msg.payload.data(), msg.payload.size());
  }
  void flush_() override {}
};

class LogEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    log::install_logging_with(*log::LogFilter::parse("debug"), std::make_shared<CollectingSink>());
  }
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new LogEnvironment);

}  // namespace

std::vector<std::string> captured_logs(const std::string& text) {
  std::lock_guard lock(g_mutex);
  std::vector<std::string> out;
  for (const auto& line : g_lines) {
    if (line.find(text) != std::string::npos) out.push_back(line);
  }
  return out;
}

}  // namespace morvane::testing
