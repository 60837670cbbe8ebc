// Owned threads: a NamedThread carries its name and a stop request and is
// joined by its owner; a ThreadSet owns one-shot threads the same way. Every
// wait below is unbounded on purpose: a stop that is not heard hangs the
// test (and the watchdog ends it) rather than passing on a timer.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/named_thread.hpp"
#include "core/thread_set.hpp"

namespace morvane {
namespace {

using namespace std::chrono_literals;

std::string thread_name(pid_t tid) {
  std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

TEST(NamedThread, RunsUnderItsNameUntilItsOwnerStopsAndJoinsIt) {
  std::atomic<pid_t> tid{0};
  std::atomic<bool> ended{false};
  std::string seen_name;
  {
    auto thread = NamedThread::start("morvane-test-thread-long-name", [&](std::stop_token stop) {
      tid = ::gettid();
      while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
      ended = true;
    });
    ASSERT_TRUE(thread) << thread.error();
    EXPECT_EQ(thread->name(), "morvane-test-thread-long-name");
    while (tid == 0 || thread_name(tid) != "morvane-test-th") std::this_thread::sleep_for(1ms);
    seen_name = thread_name(tid);
    EXPECT_FALSE(thread->finished());
  }  // the destructor asks it to stop and joins it
  EXPECT_EQ(seen_name, "morvane-test-th") << "the kernel keeps 15 bytes";
  EXPECT_TRUE(ended) << "the destructor returned only once the body had";
}

TEST(NamedThread, AMoveAssignmentStopsAndJoinsTheThreadItReplaces) {
  std::atomic<bool> first_ended{false};
  auto first = NamedThread::start("morvane-first", [&](std::stop_token stop) {
    while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
    first_ended = true;
  });
  ASSERT_TRUE(first);
  auto second = NamedThread::start("morvane-second", [] {});
  ASSERT_TRUE(second);
  NamedThread held = std::move(*first);
  held = std::move(*second);
  EXPECT_TRUE(first_ended) << "the replaced thread was joined before the assignment returned";
  EXPECT_EQ(held.name(), "morvane-second");
  held.join();
  EXPECT_TRUE(held.finished());
  EXPECT_FALSE(held.joinable());
}

TEST(StopHelpers, ASleepAndAFlagFollowTheStopToken) {
  std::stop_source quiet;
  EXPECT_TRUE(sleep_unless_stopped(quiet.get_token(), 1ms)) << "slept the whole time";

  std::stop_source stop;
  StopFlag flag(stop.get_token());
  EXPECT_FALSE(flag.raised());
  std::thread stopper([&stop] {
    std::this_thread::sleep_for(10ms);
    stop.request_stop();
  });
  EXPECT_FALSE(sleep_unless_stopped(stop.get_token(), 1h)) << "woken by the stop";
  stopper.join();
  EXPECT_TRUE(flag.flag().load());

  StopFlag late(stop.get_token());
  EXPECT_TRUE(late.raised()) << "a stop requested before the flag existed raises it at once";
}

TEST(ThreadSet, JoinsEndedThreadsAtTheNextStartAndStopsTheRestOnStopAndJoin) {
  ThreadSet set;
  ASSERT_TRUE(set.start("morvane-quick", [] {}));
  ASSERT_TRUE(set.wait_idle(1h));
  EXPECT_EQ(set.running(), 0u);
  EXPECT_EQ(set.held(), 1u) << "ended, not joined yet";

  std::atomic<int> stopped{0};
  auto held = std::make_shared<int>(7);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(set.start("morvane-waiter", [&stopped, held](std::stop_token stop) {
      while (sleep_unless_stopped(stop, 1h)) {
      }
      ++stopped;
    }));
  }
  EXPECT_EQ(set.held(), 3u) << "the ended thread was joined by a later start";
  EXPECT_EQ(set.running(), 3u);
  EXPECT_FALSE(set.wait_idle(1ms));

  set.stop_and_join();
  EXPECT_EQ(stopped, 3);
  EXPECT_EQ(set.running(), 0u);
  EXPECT_EQ(set.held(), 0u);
  EXPECT_EQ(held.use_count(), 1) << "the bodies and what they held are gone";
  ASSERT_TRUE(set.start("morvane-after", [] {})) << "a set that was stopped still starts threads";
}

TEST(ThreadSet, ItsDestructionStopsAndJoinsWhatIsStillRunning) {
  std::atomic<pid_t> tid{0};
  std::atomic<bool> ended{false};
  {
    ThreadSet set;
    ASSERT_TRUE(set.start("morvane-long", [&](std::stop_token stop) {
      tid = ::gettid();
      while (sleep_unless_stopped(stop, 1h)) {
      }
      ended = true;
    }));
    while (tid == 0) std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(ended) << "the destructor returned only once the body had";
}

}  // namespace
}  // namespace morvane
