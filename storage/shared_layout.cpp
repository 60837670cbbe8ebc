#include "storage/shared_layout.hpp"

#include <limits>

#include <fmt/format.h>

namespace morvane::storage {

std::string GenerationError::message() const {
  if (kind == Kind::Exhausted) return "storage layout generation cannot advance";
  return fmt::format("stale storage layout generation: expected {}, current {}", expected, current);
}

std::expected<void, GenerationError> SharedStorageLayout::WriteGuard::commit(std::uint64_t planned_generation,
                                                                             StorageLayout next) {
  const std::uint64_t current = state_->generation;
  if (current != planned_generation)
    return std::unexpected(GenerationError{GenerationError::Kind::Stale, planned_generation, current});
  if (current == std::numeric_limits<std::uint64_t>::max())
    return std::unexpected(GenerationError{GenerationError::Kind::Exhausted, planned_generation, current});
  state_->layout = std::move(next);
  state_->generation = current + 1;
  return {};
}

LayoutSnapshot SharedStorageLayout::snapshot() const {
  auto guard = read();
  return LayoutSnapshot{guard.layout(), guard.generation()};
}

std::optional<std::filesystem::path> SharedStorageLayout::disk_cache_path(CacheId id) const {
  auto guard = read();
  return storage::disk_cache_path(guard.layout(), id);
}

}  // namespace morvane::storage
