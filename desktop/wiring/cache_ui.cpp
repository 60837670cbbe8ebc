#include "desktop/wiring/cache_ui.hpp"

#include <array>
#include <fmt/format.h>

#include "core/text_cut.hpp"
#include "core/white_space.hpp"
#include "desktop/cache_registry/messages.hpp"

namespace morvane::desktop::cache_ui {

std::optional<std::uint64_t> take_ticket(CacheOperationCounter& counter) noexcept {
  std::uint64_t seen = counter.load();
  for (;;) {
    if (seen == counter_closed) return std::nullopt;
    if (seen == counter_closed - 1) {
      if (counter.compare_exchange_weak(seen, counter_closed)) return std::nullopt;
      continue;
    }
    if (counter.compare_exchange_weak(seen, seen + 1)) return seen + 1;
  }
}

std::string format_byte_size(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  static constexpr std::array<std::string_view, 6> units = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  while (value >= 1024.0 && unit + 1 < units.size()) {
    value /= 1024.0;
    ++unit;
  }
  std::string number = fmt::format("{:.1f}", value);
  if (number.ends_with(".0")) number.resize(number.size() - 2);
  return number + " " + std::string(units[unit]);
}

std::string format_item_count(bool disk, std::uint64_t entries, std::uint64_t files) {
  const std::uint64_t count = disk ? files : entries;
  const std::string_view word = disk ? (count == 1 ? "file" : "files") : (count == 1 ? "entry" : "entries");
  return fmt::format("{} {}", count, word);
}

std::string maintenance_start_error_text(std::string_view cause) {
  return truncate_chars("project maintenance could not begin: " + std::string(cause),
                        cache_registry::message_chars);
}

std::vector<CacheRow> build_cache_rows(const std::vector<cache_registry::CacheUsage>& usage) {
  std::vector<CacheRow> rows;
  rows.reserve(usage.size());
  for (const cache_registry::CacheUsage& cache : usage) {
    const bool disk = cache.tier == storage::CacheTier::Disk;
    rows.push_back(CacheRow{std::string(storage::cache_id_text(cache.cache_id)), cache.label,
                            disk ? "disk" : "memory", format_byte_size(cache.bytes),
                            format_item_count(disk, cache.entries, cache.files),
                            cache.kind != storage::CacheKind::UserData});
  }
  return rows;
}

std::optional<std::uint64_t> parse_quota_text(std::string_view text) {
  std::string_view digits = trim_white_space(text);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

void clear_drop_hover(DropHover& hover) {
  if (hover.timer) hover.timer->stop();
  hover.supported_files = 0;
  hover.unsupported_files = 0;
  const std::shared_ptr<LayoutState> layout = hover.layout.upgrade();
  if (!layout) return;
  layout->drop_overlay_visible = false;
  layout->drop_zone_active = false;
  layout->drop_file_count = 0;
  layout->drop_hover_x = -1.0F;
  layout->drop_hover_y = -1.0F;
}

}  // namespace morvane::desktop::cache_ui
