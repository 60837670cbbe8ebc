#pragma once
// The undo/redo round trip every edit must survive, shared by the tables of
// edits in round_trip_test.cpp and clip_edits_round_trip_test.cpp: the
// project file's bytes after an undo equal those before the edit, and after a
// redo those after it.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "tests/engine/support.hpp"

namespace morvane::engine::testing {

inline void expect_round_trip(Bench& b, Action action) {
  const std::string before = b.bytes();
  const std::uint64_t revision = b.engine.revision;
  auto outcome = b.engine.apply(std::move(action));
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
  const std::string after = b.bytes();
  EXPECT_TRUE(after != before) << "the edit changed nothing";
  EXPECT_EQ(b.engine.revision, revision + 1);

  ASSERT_TRUE(history_undo(b.engine));
  EXPECT_TRUE(b.bytes() == before) << "undo";
  ASSERT_TRUE(history_redo(b.engine));
  EXPECT_TRUE(b.bytes() == after) << "redo";
  ASSERT_TRUE(history_undo(b.engine));
  EXPECT_TRUE(b.bytes() == before) << "a second undo after a redo";
}

// The `Action` variant indices each table holds a case of.
std::vector<std::size_t> structural_round_trip_variants();
std::vector<std::size_t> clip_edit_round_trip_variants();

}  // namespace morvane::engine::testing
