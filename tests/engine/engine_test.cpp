#include <gtest/gtest.h>

#include "tests/engine/support.hpp"

namespace morvane::engine {
namespace {

using namespace testing;

TEST(Engine, Smoke) {
  Bench b;
  auto t = b.track();
  auto c = b.clip(t, 0, 10);
  EXPECT_EQ(b.place(c), span(0, 10));
}

}  // namespace
}  // namespace morvane::engine
