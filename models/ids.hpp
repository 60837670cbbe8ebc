#pragma once
// Typed 64-bit ids and the process-wide counters they are minted from.
//
// The seven counters are the only shared state of the model. They start at 1,
// are raised past every id read from a file (`observe`) and are never lowered,
// so an id minted later never repeats one made or read earlier in the run.
// All operations are atomic; any thread may mint or observe.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/json.hpp"

namespace morvane::models {

class IdCounter {
 public:
  constexpr IdCounter() noexcept = default;

  // A fresh id, or nothing once the counter has reached the largest 64-bit
  // value (that value may have been read from a file, so it is never minted).
  std::optional<std::uint64_t> next() noexcept;

  // Raises the counter past `id` (saturating at the largest value).
  void observe(std::uint64_t id) noexcept;

  std::uint64_t peek() const noexcept { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> value_{1};
};

extern IdCounter clip_id_counter;
extern IdCounter media_id_counter;
extern IdCounter track_id_counter;
extern IdCounter marker_id_counter;
extern IdCounter link_id_counter;
extern IdCounter project_id_counter;
extern IdCounter template_id_counter;

template <class Tag>
struct TypedId {
  std::uint64_t value = 0;

  friend constexpr auto operator<=>(const TypedId&, const TypedId&) = default;

  static std::optional<TypedId> next() noexcept {
    auto v = Tag::counter().next();
    if (!v) return std::nullopt;
    return TypedId{*v};
  }
  // Raises this kind's counter past an id read from a file.
  static void observe(TypedId id) noexcept { Tag::counter().observe(id.value); }
  // An id read from a file, observed so that fresh ids never collide with it.
  static json::Result<TypedId> from_json(const json::Value& node) {
    TypedId id{MORVANE_TRY(json::read_u64(node))};
    observe(id);
    return id;
  }

  // "ClipId#7": the form every message uses.
  std::string to_string() const { return fmt::format("{}#{}", Tag::name, value); }
  // "ClipId(7)".
  std::string debug_string() const { return fmt::format("{}({})", Tag::name, value); }
};

struct ClipIdTag {
  static constexpr std::string_view name = "ClipId";
  static IdCounter& counter() noexcept { return clip_id_counter; }
};
struct MediaIdTag {
  static constexpr std::string_view name = "MediaId";
  static IdCounter& counter() noexcept { return media_id_counter; }
};
struct TrackIdTag {
  static constexpr std::string_view name = "TrackId";
  static IdCounter& counter() noexcept { return track_id_counter; }
};
struct MarkerIdTag {
  static constexpr std::string_view name = "MarkerId";
  static IdCounter& counter() noexcept { return marker_id_counter; }
};

using ClipId = TypedId<ClipIdTag>;
using MediaId = TypedId<MediaIdTag>;
using TrackId = TypedId<TrackIdTag>;
using MarkerId = TypedId<MarkerIdTag>;

}  // namespace morvane::models

template <class Tag>
struct std::hash<morvane::models::TypedId<Tag>> {
  std::size_t operator()(const morvane::models::TypedId<Tag>& id) const noexcept {
    return std::hash<std::uint64_t>{}(id.value);
  }
};

template <class Tag>
struct fmt::formatter<morvane::models::TypedId<Tag>> : fmt::formatter<std::string_view> {
  auto format(const morvane::models::TypedId<Tag>& id, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(id.to_string(), ctx);
  }
};
