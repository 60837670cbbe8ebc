#pragma once
// The library's handlers (drops from the library panels onto the timeline,
// the clip LUT, the media dialogs and media removal) and the small list
// conversions between the project, the workers and the UI that they and
// their neighbours share.
//
// The conversions are pure: no locks, no logging, no I/O. The
// handlers run on the UI thread; catalogue ids are resolved there against
// the registries the catalogue workers fill, so the preview worker receives
// paths and clip content, never catalogue ids.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/cache_registry/registry.hpp"
#include "desktop/lottie_stickers/lottie_stickers.hpp"
#include "desktop/lut_catalog/lut_catalog.hpp"
#include "desktop/preview_worker/handle.hpp"
#include "desktop/preview_worker/relink_matches.hpp"
#include "desktop/text_presets/text_presets.hpp"
#include "desktop/wiring/main_window.hpp"
#include "models/media.hpp"

namespace morvane::desktop {

class DialogProvider;

// ---- conversions ---------------------------------------------------------------

// Texts of one or more ASCII digits, optionally after one "+", whose value
// fits in 64 bits; the others are skipped. Order and duplicates are kept.
std::vector<std::uint64_t> parse_id_texts(std::span<const std::string> texts);
std::vector<std::uint64_t> parse_id_texts(const QStringList& texts);

// Each tick clamped into the 32-bit range.
std::vector<std::int32_t> ticks_to_i32_saturating(std::vector<std::int64_t> ticks);

// The pieces between hyphens, underscores and spaces, empty ones skipped,
// each with its first character upper-cased (full Unicode mapping).
std::vector<QString> title_case_words(const QString& text);

// The starts of clips laid end to end from `start`.
std::vector<std::int64_t> collect_drop_start_ticks(std::span<const std::int64_t> lengths, std::int64_t start);

// (slot, id) for the set and non-empty ids, in the order in, out, combo.
std::vector<std::pair<std::string, std::string>> collect_preset_animations(const std::optional<std::string>& in,
                                                                           const std::optional<std::string>& out,
                                                                           const std::optional<std::string>& combo);

// A cache row of the storage settings page.
struct CachePageRow {
  std::string id;
  std::string label;
  std::string tier;  // "disk" or "memory"
  std::string path;  // empty for memory caches
  std::string size;
  std::string count;
  bool can_clear = false;
  bool can_move = false;
  friend bool operator==(const CachePageRow&, const CachePageRow&) = default;
};

// One row per usage record; one inconsistent record (a disk cache without a
// path, a memory cache with one) fails the whole list.
std::expected<std::vector<CachePageRow>, std::string> build_cache_rows(
    std::span<const cache_registry::CacheUsage> usage);

// ---- the handlers ----------------------------------------------------------------

struct LibraryRegistries {
  text_presets::PresetRegistry presets;
  lottie_stickers::LottieRegistry lottie;
  lut_catalog::LutRegistry luts;
};

// The command a library drop sends, or none (after its warning) when the
// payload names nothing known.
std::optional<preview_worker::PreviewCommand> drop_generator_command(const LibraryRegistries& registries,
                                                                     std::string_view payload, std::string track,
                                                                     std::int32_t start, std::int32_t length,
                                                                     std::int32_t row);

// `SetClipLut` with the catalogue id's file (the empty id removes the LUT),
// or none (after its warning) for an id the registry does not hold.
std::optional<preview_worker::PreviewCommand> clip_lut_command(const lut_catalog::LutRegistry& luts,
                                                               std::string clip, std::string_view lut_id,
                                                               float intensity);

// Installs the library's drop, LUT, dialog and removal handlers.
void wire_library_handlers(const app::WindowRef& ref, const preview_worker::PreviewWorkerHandle& preview,
                           LibraryRegistries registries, std::shared_ptr<DialogProvider> dialogs);

}  // namespace morvane::desktop
