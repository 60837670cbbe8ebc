#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "models/ids.hpp"

namespace morvane::models {
namespace {

constexpr std::uint64_t max_id = std::numeric_limits<std::uint64_t>::max();

TEST(TypedId, DisplayAndDebugForms) {
  EXPECT_EQ(ClipId{7}.to_string(), "ClipId#7");
  EXPECT_EQ(MarkerId{12}.to_string(), "MarkerId#12");
  EXPECT_EQ(fmt::format("{}", TrackId{3}), "TrackId#3");
  EXPECT_EQ(MediaId{0}.to_string(), "MediaId#0");
  EXPECT_EQ(ClipId{7}.debug_string(), "ClipId(7)");
  EXPECT_LT(ClipId{2}, ClipId{10});
  EXPECT_EQ(std::hash<ClipId>{}(ClipId{5}), std::hash<std::uint64_t>{}(5));
}

// Other tests read clip ids too, so the ids here start above wherever the
// process-wide counter stands.
TEST(TypedId, NextFollowsTheLargestObservedId) {
  const std::uint64_t base = clip_id_counter.peek() + 40;
  ClipId::observe(ClipId{base + 1});
  EXPECT_EQ(ClipId::next().value().to_string(), fmt::format("ClipId#{}", base + 2));
  ClipId::observe(ClipId{10});  // never lowered
  EXPECT_EQ(ClipId::next().value(), ClipId{base + 3});
  ClipId::observe(ClipId{base + 3});
  EXPECT_EQ(ClipId::next().value(), ClipId{base + 4});
}

// The only test that touches the process-wide marker counter.
TEST(TypedId, NextAfterTheLargestIdWasReadFails) {
  MarkerId::observe(MarkerId{max_id});
  EXPECT_EQ(MarkerId::next(), std::nullopt);
  EXPECT_EQ(marker_id_counter.peek(), max_id);
}

TEST(IdCounter, StartsAtOneAndCountsUp) {
  IdCounter counter;
  EXPECT_EQ(counter.next(), 1u);
  EXPECT_EQ(counter.next(), 2u);
  counter.observe(0);
  EXPECT_EQ(counter.next(), 3u);
}

TEST(IdCounter, NeverHandsOutOrWrapsPastTheLargestValue) {
  IdCounter observed;
  observed.observe(max_id);
  EXPECT_EQ(observed.peek(), max_id);  // saturates, no wrap to 0
  EXPECT_EQ(observed.next(), std::nullopt);
  EXPECT_EQ(observed.next(), std::nullopt);
  EXPECT_EQ(observed.peek(), max_id);

  IdCounter minted;
  minted.observe(max_id - 2);
  EXPECT_EQ(minted.next(), max_id - 1);
  EXPECT_EQ(minted.next(), std::nullopt);  // the largest value itself is never minted
  minted.observe(5);
  EXPECT_EQ(minted.next(), std::nullopt);
}

TEST(IdCounter, ConcurrentNextAndObserveGiveDistinctIds) {
  IdCounter counter;
  constexpr int minters = 6, observers = 2, per_thread = 20000;
  std::vector<std::vector<std::uint64_t>> minted(minters);
  std::vector<std::thread> threads;
  for (int t = 0; t < minters; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < per_thread; ++i) minted[t].push_back(counter.next().value());
    });
  }
  for (int t = 0; t < observers; ++t) {
    threads.emplace_back([&, t] {
      for (std::uint64_t i = 0; i < per_thread; ++i) counter.observe(i * 7 + static_cast<std::uint64_t>(t));
    });
  }
  for (auto& thread : threads) thread.join();

  std::set<std::uint64_t> all;
  std::uint64_t largest = 0;
  for (const auto& ids : minted) {
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));  // each thread sees increasing ids
    for (std::uint64_t id : ids) {
      all.insert(id);
      largest = std::max(largest, id);
    }
  }
  EXPECT_EQ(all.size(), static_cast<std::size_t>(minters * per_thread));
  EXPECT_EQ(all.count(0), 0u);
  const std::uint64_t largest_observed = (per_thread - 1) * 7 + observers - 1;
  EXPECT_GT(counter.peek(), std::max(largest, largest_observed));
}

TEST(IdCounter, ConcurrentObserveKeepsTheLargestCandidate) {
  IdCounter counter;
  std::vector<std::thread> threads;
  for (std::uint64_t t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (std::uint64_t i = 0; i < 10000; ++i) counter.observe(i * 8 + t);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter.peek(), 9999u * 8 + 7 + 1);
}

}  // namespace
}  // namespace morvane::models
