#include "models/ids.hpp"

#include <limits>

namespace morvane::models {

IdCounter clip_id_counter;
IdCounter media_id_counter;
IdCounter track_id_counter;
IdCounter marker_id_counter;
IdCounter link_id_counter;
IdCounter project_id_counter;
IdCounter template_id_counter;

std::optional<std::uint64_t> IdCounter::next() noexcept {
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t current = value_.load(std::memory_order_relaxed);
  do {
    if (current == max) return std::nullopt;
  } while (!value_.compare_exchange_weak(current, current + 1, std::memory_order_relaxed));
  return current;
}

void IdCounter::observe(std::uint64_t id) noexcept {
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t candidate = id == max ? max : id + 1;
  std::uint64_t current = value_.load(std::memory_order_relaxed);
  while (current < candidate &&
         !value_.compare_exchange_weak(current, candidate, std::memory_order_relaxed)) {
  }
}

}  // namespace morvane::models
