// Every decoder a test opens is closed by the end of the run: no thread may
// be running then that was not there when the run began.
//
// The Lottie renderer keeps one process-wide pool of rasteriser threads,
// started on its first frame and joined only by its own static destructor;
// the run begins by rendering one small frame so that pool counts as there
// from the start.

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "decoder/lottie.hpp"
#include "tests/support/thread_census.hpp"

namespace morvane::decoder {
namespace {

constexpr std::string_view kOneSolid =
    R"({"v":"5.7.0","fr":30,"ip":0,"op":30,"w":8,"h":8,"nm":"t","ddd":0,"assets":[],"layers":[)"
    R"({"ddd":0,"ind":1,"ty":1,"nm":"solid","sr":1,"ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},)"
    R"("p":{"a":0,"k":[0,0,0]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]}},"ao":0,)"
    R"("sw":8,"sh":8,"sc":"#ff0000","ip":0,"op":30,"st":0,"bm":0}]})";

class ThreadsEnd final : public ::testing::Environment {
 public:
  void SetUp() override {
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(kOneSolid.data()), kOneSolid.size());
    auto player = load_lottie(bytes);
    ASSERT_TRUE(player.has_value()) << player.error().message();
    ASSERT_TRUE(render_lottie_frame(*player, 0).has_value());
    at_start_ = morvane::testing::other_threads().size();
  }
  void TearDown() override {
    EXPECT_EQ(morvane::testing::threads_still_running(std::chrono::seconds(30), at_start_), std::vector<std::string>{})
        << "threads still running at exit";
  }

 private:
  std::size_t at_start_ = 0;
};

const auto* const g_threads_end = ::testing::AddGlobalTestEnvironment(new ThreadsEnd);

}  // namespace
}  // namespace morvane::decoder
