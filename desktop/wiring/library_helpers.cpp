#include "desktop/wiring/library_helpers.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/log.hpp"
#include "desktop/wiring/cache_ui.hpp"
#include "desktop/wiring/dialogs.hpp"
#include "desktop/wiring/library_rows.hpp"
#include "desktop/wiring/wiring_values.hpp"
#include "storage/layout.hpp"

namespace morvane::desktop {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::wire_engine";

using C = preview_worker::PreviewCommand;

std::optional<std::uint64_t> parse_id_text(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (top - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::string owned(const QString& text) { return text.toStdString(); }

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

// ---- conversions ---------------------------------------------------------------

std::vector<std::uint64_t> parse_id_texts(std::span<const std::string> texts) {
  std::vector<std::uint64_t> ids;
  for (const std::string& text : texts) {
    if (auto id = parse_id_text(text)) ids.push_back(*id);
  }
  return ids;
}

std::vector<std::uint64_t> parse_id_texts(const QStringList& texts) {
  std::vector<std::uint64_t> ids;
  for (const QString& text : texts) {
    if (auto id = parse_id_text(text.toStdString())) ids.push_back(*id);
  }
  return ids;
}

std::vector<std::int32_t> ticks_to_i32_saturating(std::vector<std::int64_t> ticks) {
  std::vector<std::int32_t> out;
  out.reserve(ticks.size());
  for (const std::int64_t tick : ticks) {
    out.push_back(static_cast<std::int32_t>(std::clamp<std::int64_t>(tick, std::numeric_limits<std::int32_t>::min(),
                                                                     std::numeric_limits<std::int32_t>::max())));
  }
  return out;
}

std::vector<QString> title_case_words(const QString& text) {
  std::vector<QString> words;
  qsizetype begin = 0;
  const auto flush = [&](qsizetype end) {
    if (end > begin) {
      const QString piece = text.mid(begin, end - begin);
      // The first character may be a surrogate pair; its upper case may be
      // longer than one character.
      const qsizetype first = piece.front().isHighSurrogate() && piece.size() > 1 ? 2 : 1;
      words.push_back(piece.left(first).toUpper() + piece.mid(first));
    }
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'-' || c == u'_' || c == u' ') {
      flush(i);
      begin = i + 1;
    }
  }
  flush(text.size());
  return words;
}

std::vector<std::int64_t> collect_drop_start_ticks(std::span<const std::int64_t> lengths, std::int64_t start) {
  std::vector<std::int64_t> starts;
  starts.reserve(lengths.size());
  std::int64_t at = start;
  for (const std::int64_t length : lengths) {
    starts.push_back(at);
    if (__builtin_add_overflow(at, length, &at)) at = length > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return starts;
}

std::vector<std::pair<std::string, std::string>> collect_preset_animations(const std::optional<std::string>& in,
                                                                           const std::optional<std::string>& out,
                                                                           const std::optional<std::string>& combo) {
  std::vector<std::pair<std::string, std::string>> pairs;
  if (in && !in->empty()) pairs.emplace_back("in", *in);
  if (out && !out->empty()) pairs.emplace_back("out", *out);
  if (combo && !combo->empty()) pairs.emplace_back("combo", *combo);
  return pairs;
}

std::expected<std::vector<CachePageRow>, std::string> build_cache_rows(
    std::span<const cache_registry::CacheUsage> usage) {
  std::vector<CachePageRow> rows;
  rows.reserve(usage.size());
  for (const cache_registry::CacheUsage& record : usage) {
    const bool disk = record.tier == storage::CacheTier::Disk;
    if (disk && !record.path) return std::unexpected(std::string("disk cache has no storage path"));
    if (!disk && record.path) return std::unexpected(std::string("memory cache unexpectedly has a disk path"));
    const storage::CacheDescriptor* descriptor = storage::cache_descriptor(record.cache_id);
    CachePageRow row;
    row.id = std::string(storage::cache_id_text(record.cache_id));
    row.label = record.label;
    row.tier = disk ? "disk" : "memory";
    row.path = record.path ? record.path->string() : std::string();
    row.size = cache_ui::format_byte_size(record.bytes);
    row.count = cache_ui::format_item_count(disk, record.entries, record.files);
    row.can_clear = cache_registry::can_clear_cache(record.cache_id);
    row.can_move = disk && record.cache_id > 3 && descriptor != nullptr && descriptor->tier == storage::CacheTier::Disk;
    rows.push_back(std::move(row));
  }
  return rows;
}

// ---- the handlers ----------------------------------------------------------------

std::optional<C> drop_generator_command(const LibraryRegistries& registries, std::string_view payload,
                                        std::string track, std::int32_t start, std::int32_t length,
                                        std::int32_t row) {
  std::optional<std::string> effect;
  if (starts_with(payload, "effect:")) effect = std::string(payload.substr(7));

  models::Generator generator;
  preview_worker::PresetAnimations animations;
  if (starts_with(payload, "text-preset:")) {
    const std::string id(payload.substr(12));
    const std::optional<text_presets::TextPreset> preset = registries.presets.find(id);
    if (!preset) {
      log::warn(kLogTarget, "ignoring drop of unknown text preset", log::kv("preset_id", id));
      return std::nullopt;
    }
    generator = library_rows::text_preset_generator(*preset);
    for (auto& [slot, animation] :
         collect_preset_animations(preset->animation_in, preset->animation_out, preset->animation_combo)) {
      (slot == "in" ? animations.entrance : slot == "out" ? animations.exit : animations.combo) = std::move(animation);
    }
  } else if (starts_with(payload, "lottie:")) {
    const std::string id(payload.substr(7));
    const std::optional<lottie_stickers::LottieAsset> asset = registries.lottie.find(id);
    if (!asset) {
      log::warn(kLogTarget, "ignoring drop of unknown lottie asset", log::kv("lottie_id", id));
      return std::nullopt;
    }
    generator = models::Generator::Lottie{QString::fromStdString(asset->path.string()).toStdString(), asset->width,
                                          asset->height};
  } else {
    const std::optional<DropGenerator> parsed = generator_from_drop_key(payload);
    if (!parsed) {
      log::warn(kLogTarget, "ignoring drop of unknown generator key", log::kv("generator", std::string(payload)));
      return std::nullopt;
    }
    if (const auto* made = std::get_if<models::Generator>(&*parsed)) {
      generator = *made;
    } else {
      generator = models::Generator::Effect{};
    }
  }
  return C{C::DropGenerator{std::move(generator), std::move(track), start, length, row, std::move(effect),
                            std::move(animations)}};
}

std::optional<C> clip_lut_command(const lut_catalog::LutRegistry& luts, std::string clip, std::string_view lut_id,
                                  float intensity) {
  std::string path;
  if (!lut_id.empty()) {
    const std::optional<std::filesystem::path> found = luts.find(lut_id);
    if (!found) {
      log::warn(kLogTarget, "set-clip-lut ignored: unknown catalog id", log::kv("lut", std::string(lut_id)));
      return std::nullopt;
    }
    path = QString::fromStdString(found->string()).toStdString();
  }
  return C{C::SetClipLut{std::move(clip), std::move(path), intensity}};
}

void wire_library_handlers(const app::WindowRef& ref, const preview_worker::PreviewWorkerHandle& preview,
                           LibraryRegistries registries, std::shared_ptr<DialogProvider> dialogs) {
  app::MainWindow* main = ref.upgrade();
  if (main == nullptr) return;
  ui::EditorState& editor = main->globals().editor();
  auto shared = std::make_shared<const LibraryRegistries>(std::move(registries));

  editor.on_drop_media([p = preview](const QString& media, const QString& track, int tick, int row, bool ripple) mutable {
    (void)p.send(C::DropMedia{owned(media), owned(track), tick, row, ripple});
  });
  editor.on_drop_generator([p = preview, shared](const QString& payload, const QString& track, int tick, int length,
                                                 int row) mutable {
    if (auto command = drop_generator_command(*shared, owned(payload), owned(track), tick, length, row))
      (void)p.send(std::move(*command));
  });
  main->globals().inspector().on_set_clip_lut([p = preview, shared](const QString& clip, const QString& lut) mutable {
    if (auto command = clip_lut_command(shared->luts, owned(clip), owned(lut), 1.0F)) (void)p.send(std::move(*command));
  });
  editor.on_delete_media([p = preview](const QString& media, bool remove_clips) mutable {
    (void)p.send(C::DeleteMedia{owned(media), remove_clips});
  });
  if (!dialogs) return;
  editor.on_import_media([p = preview, dialogs] {
    if (auto started = import_media_dialog(*dialogs, p); !started)
      log::error(kLogTarget, "failed to open import dialog: " + started.error());
  });
  editor.on_locate_media([p = preview, dialogs](const QString& media) {
    if (auto started = relink_media_dialog(*dialogs, p, owned(media)); !started)
      log::error(kLogTarget, "failed to open relink dialog: " + started.error());
  });
  editor.on_relink_folder([p = preview, dialogs] {
    if (auto started = relink_folder_dialog(*dialogs, p); !started)
      log::error(kLogTarget, "failed to open relink folder dialog: " + started.error());
  });
}

}  // namespace morvane::desktop
