#include "desktop/wiring/wire_canvas.hpp"

#include <QPointer>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <thread>

#include "desktop/wiring/bind_states.hpp"
#include "desktop/wiring/wire_queries.hpp"
#include "ui/globals/ui_globals.hpp"

namespace morvane::desktop {
namespace {

using Wide = __int128;
using C = preview_worker::PreviewCommand;

std::int32_t saturate_32(Wide value) noexcept {
  return static_cast<std::int32_t>(std::clamp<Wide>(value, std::numeric_limits<std::int32_t>::min(),
                                                    std::numeric_limits<std::int32_t>::max()));
}

bool normal_speed(std::int32_t num, std::int32_t den) noexcept { return num == 1 && den == 1; }

void silence(AudioPlayback& audio, ActivityGate* gate) {
  if (gate != nullptr) gate->playing.store(false);
  audio.clock->playing.store(false);
  audio.clock->scrub.store(false);
  if (audio.mixer) (void)audio.mixer->send(MixerCommand{MixerCommand::Pause{}});
}

void play(AudioPlayback& audio, ActivityGate* gate, std::int32_t frame, std::int32_t speed_num,
          std::int32_t speed_den) {
  if (gate != nullptr) gate->playing.store(true);
  if (!normal_speed(speed_num, speed_den)) {
    audio.clock->playing.store(false);
    audio.clock->scrub.store(false);
    if (audio.mixer) (void)audio.mixer->send(MixerCommand{MixerCommand::Pause{}});
    return;
  }
  // The generation goes first: the mixer drops blocks of older runs.
  const std::int64_t generation = audio.clock->generation.fetch_add(1) + 1;
  audio.clock->start_tick.store(frame);
  audio.clock->frames_played.store(0);
  audio.clock->scrub.store(false);
  audio.clock->playing.store(true);
  if (audio.mixer) {
    (void)audio.mixer->send(MixerCommand{MixerCommand::Play{frame, static_cast<std::uint64_t>(generation)}});
  }
}

std::optional<std::uint64_t> parse_media_id(const std::string& text) {
  std::string_view digits = text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

double map_number(const QVariantMap& map, const char* key) {
  return map.value(QString::fromLatin1(key)).toDouble();
}

StripAsk strip_ask(const QVariant& clip, const QVariant& sizes) {
  const QVariantMap c = clip.toMap();
  const QVariantMap s = sizes.toMap();
  StripAsk ask;
  ask.media_id = c.value(QStringLiteral("media_id")).toString().toStdString();
  ask.source_start_s = map_number(c, "source_start");
  ask.length = c.value(QStringLiteral("length")).toInt();
  ask.rate_num = c.value(QStringLiteral("fps_num")).toInt();
  ask.rate_den = c.value(QStringLiteral("fps_den")).toInt();
  ask.speed = c.contains(QStringLiteral("speed")) ? map_number(c, "speed") : 1.0;
  ask.px_per_frame = map_number(s, "px_per_frame");
  ask.first_block = s.value(QStringLiteral("first_block")).toLongLong();
  ask.last_block = s.value(QStringLiteral("last_block")).toLongLong();
  return ask;
}

QVariantList tile_rows(const std::vector<strips::StripTileRow>& rows) {
  QVariantList out;
  out.reserve(static_cast<qsizetype>(rows.size()));
  for (const strips::StripTileRow& row : rows) {
    ui::StripTileRow tile;
    if (row.image) tile.image = ui::to_qimage(row.image);
    tile.width = row.width;
    tile.x = row.x;
    out.push_back(QVariant::fromValue(tile));
  }
  return out;
}

models::ClipTransform transform_of(const QVariantMap& values) {
  const auto f = [&](const char* key, float fallback) {
    const auto found = values.find(QString::fromLatin1(key));
    return found == values.end() ? fallback : static_cast<float>(found->toDouble());
  };
  models::ClipTransform t;
  t.position = {f("position_x", 0), f("position_y", 0)};
  t.scale = f("scale", 1);
  t.rotation = f("rotation", 0);
  t.anchor_point = {f("anchor_x", 0.5F), f("anchor_y", 0.5F)};
  t.opacity = f("opacity", 1);
  return t;
}

}  // namespace

std::int32_t playhead_frame(const AudioPlayback& audio, std::int32_t start_frame, std::int32_t start_ms,
                            std::int32_t now_ms, std::int32_t rate_num, std::int32_t rate_den, std::int32_t speed_num,
                            std::int32_t speed_den) {
  if (audio.mixer && normal_speed(speed_num, speed_den)) {
    const Wide start = audio.clock->start_tick.load();
    if (rate_num <= 0 || rate_den <= 0 || audio.sample_rate == 0) return saturate_32(start);
    using Unsigned = unsigned __int128;
    const Unsigned advanced = Unsigned{audio.clock->frames_played.load()} * static_cast<Unsigned>(rate_num) /
                              (static_cast<Unsigned>(rate_den) * audio.sample_rate);
    // `advanced` < 2^64 × 2^31 / 1, so it fits a signed 128-bit value.
    return saturate_32(start + static_cast<Wide>(advanced));
  }
  if (rate_num <= 0 || rate_den <= 0 || speed_num == 0 || speed_den <= 0) return start_frame;
  const Wide elapsed = std::max<Wide>(Wide{now_ms} - Wide{start_ms}, 0);
  const Wide moved = Wide{rate_num} * elapsed * Wide{speed_num} / (Wide{rate_den} * Wide{speed_den} * 1000);
  return saturate_32(Wide{start_frame} + moved);
}

std::optional<strips::StripQuery> strip_query(const StripAsk& ask, double min_tile_width) {
  const auto media = parse_media_id(ask.media_id);
  if (!media) return std::nullopt;
  if (ask.length <= 0 || ask.rate_num <= 0 || ask.rate_den <= 0 || !(ask.px_per_frame > 0)) return std::nullopt;
  const double speed = std::isnormal(ask.speed) && ask.speed > 0 ? ask.speed : 1.0;
  const double p = static_cast<double>(ask.rate_num) / ask.rate_den * ask.px_per_frame / speed;
  if (p == 0 || !std::isfinite(p)) return std::nullopt;

  const auto level = static_cast<std::int32_t>(std::clamp(std::ceil(std::log2(min_tile_width / p)), -6.0, 26.0));
  const std::int64_t step_us = level >= 0 ? std::int64_t{1'000'000} << level : std::int64_t{1'000'000} >> -level;
  const double step_s = static_cast<double>(step_us) / 1e6;

  const double from = std::max(static_cast<double>(ask.first_block) * 256 - p * step_s, 0.0);
  const double to = std::min(static_cast<double>(ask.last_block + 1) * 256 + p * step_s,
                             static_cast<double>(ask.length) * ask.px_per_frame);
  if (!(to > from)) return std::nullopt;

  const double start = std::max(ask.source_start_s, 0.0);
  const double first = std::max(std::floor((from / p + start) / step_s), 0.0);
  const double last = std::floor((to / p + start) / step_s);
  strips::StripQuery query;
  query.media.value = *media;
  query.step_us = step_us;
  query.first = static_cast<std::int64_t>(first);
  query.last = std::clamp(static_cast<std::int64_t>(last), query.first, query.first + kMaxStripTiles - 1);
  query.px_per_second = p;
  query.start_s = ask.source_start_s;
  query.level = level;
  return query;
}

void wire_canvas_callbacks(ui::UiGlobals& globals, CanvasWiring wiring) {
  install_query_callbacks(globals);

  auto audio = std::make_shared<AudioPlayback>(std::move(wiring.audio));
  std::shared_ptr<ActivityGate> gate = wiring.gate;
  ui::PlaybackControl& playback = globals.playback();
  playback.on_current_frame([audio](int start, int start_ms, int now_ms, int num, int den, int speed_num,
                                    int speed_den) {
    return playhead_frame(*audio, start, start_ms, now_ms, num, den, speed_num, speed_den);
  });
  playback.on_play([audio, gate](int frame, int speed_num, int speed_den) {
    play(*audio, gate.get(), frame, speed_num, speed_den);
  });
  playback.on_pause([audio, gate] { silence(*audio, gate.get()); });
  QPointer<ui::UiGlobals> weak(&globals);
  const std::thread::id ui_thread = std::this_thread::get_id();
  playback.on_stop([audio, gate, weak, ui_thread] {
    silence(*audio, gate.get());
    // Not inside the callback: the UI is still in its own playback step.
    QTimer::singleShot(0, [weak, ui_thread] {
      if (std::this_thread::get_id() != ui_thread || weak.isNull()) return;
      weak->timeline().set_playing(false);
    });
  });

  if (!wiring.strips || wiring.caches == nullptr) return;
  auto sender = std::make_shared<Sender<strips::StripWorkerMessage>>(std::move(*wiring.strips));
  strips::StripCaches* caches = wiring.caches;
  ui::StripsState& strip_state = globals.strips();
  strip_state.on_request_filmstrip([sender, caches](const QVariant& clip, const QVariant& sizes) {
    const auto query = strip_query(strip_ask(clip, sizes), kFilmstripTileWidth);
    if (!query) return QVariantList();
    return tile_rows(strips::query_filmstrip_strip(*caches, *query, *sender));
  });
  strip_state.on_request_waveform([sender, caches](const QVariant& clip, const QVariant& sizes) {
    const auto query = strip_query(strip_ask(clip, sizes), kWaveformTileWidth);
    if (!query) return QVariantList();
    return tile_rows(strips::query_waveform_strip(*caches, *query, *sender));
  });
}

// The transform records carry the seven values by name and the tick under
// "tick".
void wire_helper_callbacks(ui::UiGlobals& globals, const preview_worker::PreviewWorkerHandle& preview) {
  install_canvas_view_callbacks(globals);
  ui::EditorState& editor = globals.editor();
  const auto sender = [&preview] { return std::make_shared<preview_worker::PreviewWorkerHandle>(preview); };
  editor.on_override_transform([worker = sender()](const QString& clip, const QVariant& values) {
    const QVariantMap map = values.toMap();
    (void)worker->send(C{C::OverrideTransform{clip.toStdString(), map.value(QStringLiteral("tick")).toInt(),
                                              transform_of(map)}});
  });
  editor.on_begin_transform_gesture([worker = sender()](const QString& clip, int tick) {
    (void)worker->send(C{C::BeginTransformGesture{clip.toStdString(), tick}});
  });
  editor.on_end_transform_gesture([worker = sender()] { (void)worker->send(C{C::EndGestureSprite{}}); });
  editor.on_rerender_frame([worker = sender()](int tick) { (void)worker->send(C{C::RerenderFrame{tick}}); });
  editor.on_set_transform([worker = sender()](const QString& clip, const QVariant& values) {
    const QVariantMap map = values.toMap();
    (void)worker->send(
        C{C::SetTransform{clip.toStdString(), map.value(QStringLiteral("tick")).toInt(), transform_of(map)}});
  });
}

}  // namespace morvane::desktop
