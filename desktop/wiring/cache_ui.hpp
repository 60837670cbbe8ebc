#pragma once
// The settings page's small shared pieces: the ticket counter that tells a
// current cache result from a stale one, the three text functions of every
// cache status line, and the reset of the main window's drop overlay.
//
// The text functions are pure and run on any thread. The counter is shared
// by the UI thread and the page's worker threads; it changes only by
// compare-and-swap. `clear_drop_hover` runs on the UI thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ui_poster.hpp"
#include "desktop/cache_registry/registry.hpp"
#include "desktop/wiring/window_records.hpp"

namespace morvane::desktop::cache_ui {

// The counter's value once it can hand out no more tickets; it stays there
// until the process ends.
inline constexpr std::uint64_t counter_closed = UINT64_MAX;

using CacheOperationCounter = std::atomic<std::uint64_t>;

// The next ticket, or none once the counter is closed. Taking the ticket
// that would reach the closed value closes the counter instead.
std::optional<std::uint64_t> take_ticket(CacheOperationCounter& counter) noexcept;

// "1023 B", "1.5 KiB", "1024 KiB" (the unit is chosen before rounding),
// "16 EiB".
std::string format_byte_size(std::uint64_t bytes);

// "1 file", "12 files" for a disk cache; "1 entry", "0 entries" for a
// memory cache.
std::string format_item_count(bool disk, std::uint64_t entries, std::uint64_t files);

// A cache status line shows at most this many characters of a failure's
// text, then "…".
inline constexpr std::size_t status_text_chars = 160;

// Why a cache relocation could not start its project maintenance:
// "project maintenance could not begin: " and the cause, cut to
// `cache_registry::message_chars` characters (with "…" when longer).
std::string maintenance_start_error_text(std::string_view cause);

// The registry's usage as the page's rows, in the given order: size and
// count texts, the tier, and whether the cache may be cleared (all but the
// user data).
std::vector<CacheRow> build_cache_rows(const std::vector<cache_registry::CacheUsage>& usage);

// The download quota field read as a whole number of MiB: white space around
// it is ignored, then an optional "+" and ASCII digits, nothing else. None
// for anything else or a value beyond 64 bits; the range is checked apart.
std::optional<std::uint64_t> parse_quota_text(std::string_view text);

// The UI toolkit's timer that keeps a file drag's hover state alive.
class HoverTimer {
 public:
  virtual ~HoverTimer() = default;
  virtual void stop() = 0;
};

// What the window's drag-and-drop handler keeps while files hover over it.
struct DropHover {
  std::shared_ptr<HoverTimer> timer;
  std::int32_t supported_files = 0;
  std::int32_t unsupported_files = 0;
  UiHandle<LayoutState> layout;  // bound to the UI thread
};

// Ends a file drag's hover: stops the timer, zeroes the counters and, on the
// UI thread with the window still there, hides the overlay.
void clear_drop_hover(DropHover& hover);

}  // namespace morvane::desktop::cache_ui
