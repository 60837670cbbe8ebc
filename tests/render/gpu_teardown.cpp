// Tests here open GPU contexts of their own (render suites, exports, engine
// previews) and decoders; at the end of the run the displays they left
// initialised are terminated, and no thread may be left running (threads
// finishing on their own, such as the font library's start-up one, are waited
// for).

#include <gtest/gtest.h>

#include "compositor/gpu.hpp"
#include "tests/support/thread_census.hpp"

namespace morvane::render {
namespace {

class ThreadsEnd final : public ::testing::Environment {
 public:
  void TearDown() override {
    compositor::terminate_gpu_displays();
    EXPECT_EQ(morvane::testing::threads_still_running(std::chrono::seconds(30)), std::vector<std::string>{})
        << "threads still running at exit";
  }
};

const auto* const g_threads_end = ::testing::AddGlobalTestEnvironment(new ThreadsEnd);

}  // namespace
}  // namespace morvane::render
