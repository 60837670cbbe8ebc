#pragma once
// The one storage layout of the running program, shared by every thread that
// resolves a cache directory. Readers take short shared guards; a relocation
// takes the exclusive guard for its whole commit and advances `generation`,
// so a change planned against an older snapshot cannot commit.
//
// Clones share one lock and one layout. Thread-safe.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "storage/layout.hpp"

namespace morvane::storage {

struct GenerationError {
  enum class Kind : std::uint8_t { Stale, Exhausted };
  Kind kind = Kind::Stale;
  std::uint64_t expected = 0;
  std::uint64_t current = 0;
  std::string message() const;
  friend bool operator==(const GenerationError&, const GenerationError&) = default;
};

struct LayoutSnapshot {
  StorageLayout layout;
  std::uint64_t generation = 0;
};

class SharedStorageLayout {
  struct State {
    explicit State(StorageLayout initial) : layout(std::move(initial)) {}
    std::shared_mutex mutex;
    StorageLayout layout;
    std::uint64_t generation = 0;
  };

 public:
  explicit SharedStorageLayout(StorageLayout layout)
      : state_(std::make_shared<State>(std::move(layout))) {}

  class ReadGuard {
   public:
    const StorageLayout& layout() const { return state_->layout; }
    std::uint64_t generation() const { return state_->generation; }

   private:
    friend class SharedStorageLayout;
    explicit ReadGuard(State& state) : lock_(state.mutex), state_(&state) {}
    ReadGuard(State& state, std::try_to_lock_t) : lock_(state.mutex, std::try_to_lock), state_(&state) {}
    std::shared_lock<std::shared_mutex> lock_;
    State* state_;
  };

  class WriteGuard {
   public:
    const StorageLayout& layout() const { return state_->layout; }
    std::uint64_t generation() const { return state_->generation; }
    // Installs `next` when the layout is still the one planned against.
    std::expected<void, GenerationError> commit(std::uint64_t planned_generation, StorageLayout next);

   private:
    friend class SharedStorageLayout;
    explicit WriteGuard(State& state) : lock_(state.mutex), state_(&state) {}
    std::unique_lock<std::shared_mutex> lock_;
    State* state_;
  };

  ReadGuard read() const { return ReadGuard(*state_); }
  // The read guard when no writer holds the layout; none instead of waiting
  // (a relocation holds the write side through a long copy).
  std::optional<ReadGuard> try_read() const {
    ReadGuard guard(*state_, std::try_to_lock);
    if (!guard.lock_.owns_lock()) return std::nullopt;
    return guard;
  }
  WriteGuard write() const { return WriteGuard(*state_); }
  LayoutSnapshot snapshot() const;
  std::optional<std::filesystem::path> disk_cache_path(CacheId id) const;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace morvane::storage
