#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>
#include <fmt/format.h>

#include "tests/engine/support.hpp"

namespace morvane::engine {
namespace {

using namespace testing;

// An entry that appends its name to a shared journal when applied and
// yields its mirror ("a" <-> "~a"); it fails when its name is in `failing`.
struct Journal {
  std::vector<std::string> applied;
  std::vector<std::string> failing;
};

class Probe final : public Inverse {
 public:
  Probe(std::shared_ptr<Journal> journal, std::string name) : journal_(std::move(journal)), name_(std::move(name)) {}
  EngineResult<InversePtr> apply(DispatchContext&) override {
    if (std::find(journal_->failing.begin(), journal_->failing.end(), name_) != journal_->failing.end())
      return std::unexpected(EngineError::Unsupported{name_ + " failed"});
    journal_->applied.push_back(name_);
    const std::string mirror = name_.starts_with("~") ? name_.substr(1) : "~" + name_;
    return make_inverse<Probe>(journal_, mirror);
  }
  std::string_view kind() const noexcept override { return "Probe"; }

 private:
  std::shared_ptr<Journal> journal_;
  std::string name_;
};

struct Fixture {
  Bench b;
  std::shared_ptr<Journal> journal = std::make_shared<Journal>();

  explicit Fixture(std::uint64_t limit = 100) : b(limit) {}
  InversePtr probe(std::string name) { return make_inverse<Probe>(journal, std::move(name)); }
  void push(std::string name) { history_push(b.engine.history, probe(std::move(name))); }
};

TEST(History, LimitEvictsTheOldestEntries) {
  for (std::uint64_t requested : {0u, 1u, 3u}) {
    SCOPED_TRACE(requested);
    Fixture f(requested);
    const std::uint64_t limit = requested == 0 ? 1 : requested;
    EXPECT_EQ(f.b.engine.history.limit, limit);
    for (int i = 0; i < 5; ++i) f.push(fmt::format("e{}", i));
    std::uint64_t undone = 0;
    while (history_undo(f.b.engine)) ++undone;
    EXPECT_EQ(undone, limit);
    EXPECT_EQ(f.journal->applied.back(), fmt::format("e{}", 5 - limit));
  }
}

TEST(History, NewEditEndsTheRedoPathButRedoDoesNot) {
  Fixture f;
  f.push("a");
  f.push("b");
  f.push("c");
  ASSERT_TRUE(history_undo(f.b.engine));
  ASSERT_TRUE(history_undo(f.b.engine));
  ASSERT_TRUE(history_redo(f.b.engine));
  EXPECT_EQ(f.b.engine.history.redo.size(), 1u) << "a redo keeps the rest of the redo path";
  f.push("d");
  EXPECT_TRUE(f.b.engine.history.redo.empty());
  EXPECT_EQ(f.journal->applied, (std::vector<std::string>{"c", "b", "~b"}));
}

TEST(History, EmptyStacksAnswerFalseWithoutARevision) {
  Fixture f;
  EXPECT_FALSE(history_undo(f.b.engine));
  EXPECT_FALSE(history_redo(f.b.engine));
  EXPECT_EQ(f.b.engine.revision, 0u);
}

TEST(History, GroupsCollectEntriesIntoOneStep) {
  Fixture f;
  f.push("x");
  ASSERT_TRUE(history_undo(f.b.engine));
  f.b.engine.begin_group();
  f.b.engine.end_group();
  EXPECT_EQ(f.b.engine.history.redo.size(), 1u) << "an empty group changes nothing";

  f.b.engine.begin_group();
  f.b.engine.begin_group();  // groups do not nest
  f.push("a");
  f.push("b");
  f.push("c");
  EXPECT_EQ(f.b.engine.history.redo.size(), 1u) << "the redo path stays while the group is open";
  EXPECT_TRUE(f.b.engine.history.undo.empty());
  f.b.engine.end_group();
  f.b.engine.end_group();  // finds no group
  ASSERT_EQ(f.b.engine.history.undo.size(), 1u);
  EXPECT_EQ(f.b.engine.history.undo.back()->kind(), "CompoundInverse");
  EXPECT_TRUE(f.b.engine.history.redo.empty());

  f.journal->applied.clear();
  ASSERT_TRUE(history_undo(f.b.engine));
  ASSERT_TRUE(history_redo(f.b.engine));
  EXPECT_EQ(f.journal->applied, (std::vector<std::string>{"c", "b", "a", "~a", "~b", "~c"}))
      << "undo newest first, redo in the first order";

  f.b.engine.begin_group();
  f.push("solo");
  f.b.engine.end_group();
  EXPECT_EQ(f.b.engine.history.undo.back()->kind(), "Probe") << "one entry is pushed unwrapped";
}

TEST(History, CompoundPutsBackAppliedMembersWhenOneFails) {
  Fixture f;
  f.journal->failing = {"b"};
  std::vector<InversePtr> members;
  members.push_back(f.probe("a"));
  members.push_back(f.probe("b"));
  members.push_back(f.probe("c"));
  CompoundInverse compound(std::move(members));
  DispatchContext ctx = f.b.engine.context();
  auto result = compound.apply(ctx);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "unsupported on this build: b failed");
  EXPECT_EQ(f.journal->applied, (std::vector<std::string>{"c", "~c"}));
}

TEST(History, FailedUndoClearsTheHistory) {
  Fixture f;
  f.push("a");
  f.push("b");
  ASSERT_TRUE(history_undo(f.b.engine));
  f.journal->failing = {"a"};
  const std::uint64_t revision = f.b.engine.revision;
  EXPECT_FALSE(history_undo(f.b.engine));
  EXPECT_EQ(f.b.engine.revision, revision + 1);
  EXPECT_TRUE(f.b.engine.history.undo.empty());
  EXPECT_TRUE(f.b.engine.history.redo.empty());
}

TEST(History, RollbackUndoesTheGroupNewestFirst) {
  Fixture f;
  f.b.engine.begin_group();
  f.push("a");
  f.push("b");
  f.push("c");
  EXPECT_EQ(history_rollback_group(f.b.engine), RollbackStatus::RolledBack);
  EXPECT_EQ(f.journal->applied, (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(f.b.engine.revision, 1u);
  EXPECT_FALSE(f.b.engine.history.group);
  EXPECT_TRUE(f.b.engine.history.undo.empty()) << "a rolled-back group cannot be redone";
  EXPECT_EQ(history_rollback_group(f.b.engine), RollbackStatus::NothingToRollBack);
  EXPECT_EQ(f.b.engine.revision, 1u);
}

TEST(History, FailedRollbackReportsAPartialCommitAndClearsTheHistory) {
  Fixture f;
  f.push("earlier");
  f.b.engine.begin_group();
  f.push("a");
  f.push("b");
  f.push("c");
  f.journal->failing = {"b"};
  EXPECT_EQ(history_rollback_group(f.b.engine), RollbackStatus::PartiallyCommitted);
  EXPECT_EQ(f.journal->applied, (std::vector<std::string>{"c"})) << "the oldest entry is dropped unapplied";
  EXPECT_EQ(f.b.engine.revision, 1u) << "raised once";
  EXPECT_TRUE(f.b.engine.history.undo.empty()) << "entries made for the pre-group state are gone";
  EXPECT_FALSE(f.b.engine.history.group);
}

TEST(History, GroupedEditsRollBackOnTheProject) {
  Bench b;
  const auto track = b.track();
  const auto clip = b.clip(track, 0, 10);
  const std::string before = b.bytes();
  b.engine.begin_group();
  ASSERT_TRUE(b.engine.apply(Action::MoveClip{clip, track, ticks(20)}));
  ASSERT_TRUE(b.engine.apply(Action::SplitClip{clip, ticks(25)}));
  EXPECT_FALSE(b.engine.apply(Action::MoveClip{clip, track, ticks(-1)}));
  EXPECT_EQ(history_rollback_group(b.engine), RollbackStatus::RolledBack);
  EXPECT_TRUE(b.bytes() == before);
}

TEST(History, SnapshotOfARemovedClipFails) {
  Bench b;
  const auto track = b.track();
  const auto clip = b.clip(track, 0, 10);
  ClipSnapshotInverse snapshot(b.at(clip));
  ASSERT_TRUE(b.engine.apply(Action::RemoveClip{clip}));
  DispatchContext ctx = b.engine.context();
  auto result = snapshot.apply(ctx);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), fmt::format("unknown clip: {}", clip));
}

}  // namespace
}  // namespace morvane::engine
