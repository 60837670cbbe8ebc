#pragma once
// The record that owns every UI global of one main window, in slot order.
// One record per QML engine: each engine's singletons are its own, so two
// engines (two test files) never share state.

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

#include "ui/globals/globals.hpp"
#include "ui/globals/timeline_controls.hpp"

class QQmlEngine;

namespace morvane::ui {

class UiGlobals : public QObject {
  Q_OBJECT

 public:
  explicit UiGlobals(QObject* parent = nullptr);

  // The record of this engine, made on first use and owned by the engine.
  static UiGlobals& of(QQmlEngine* engine);

  AccountState& account() { return account_; }
  AssistantState& assistant() { return assistant_; }
  AiMediaState& ai_media() { return ai_media_; }
  LayoutState& layout() { return layout_; }
  ThemeState& theme() { return theme_; }
  CanvasSettingsState& canvas_settings() { return canvas_settings_; }
  StockSearchState& stock_search() { return stock_search_; }
  SnapHelpers& snap_helpers() { return snap_helpers_; }
  EditorState& editor() { return editor_; }
  EffectsState& effects() { return effects_; }
  ExportState& export_state() { return export_; }
  InspectorState& inspector() { return inspector_; }
  KeyframeState& keyframes() { return keyframes_; }
  LottieStickersState& lottie_stickers() { return lottie_stickers_; }
  CanvasGeometry& canvas_geometry() { return canvas_geometry_; }
  PreviewState& preview() { return preview_; }
  RulerHelpers& ruler_helpers() { return ruler_helpers_; }
  ClipQueries& clip_queries() { return clip_queries_; }
  SettingsState& settings() { return settings_; }
  SoundEffectsState& sound_effects() { return sound_effects_; }
  StripsState& strips() { return strips_; }
  TemplatesState& templates() { return templates_; }
  TextPresetsState& text_presets() { return text_presets_; }
  TimelineState& timeline() { return timeline_; }
  TimelineViewport& viewport() { return viewport_; }
  PlaybackControl& playback() { return playback_; }
  TimecodeHelpers& timecode() { return timecode_; }
  TimelineControls& controls() { return controls_; }
  WindowChrome& window_chrome() { return window_chrome_; }
  StyleTokens& style_tokens() { return style_tokens_; }

  // The globals in slot order (0-29), for code that walks all of them.
  QList<QObject*> slots_in_order();

  // The root of the main window's item tree; held weakly.
  void set_root(QObject* root) { root_ = root; }
  QObject* root() const { return root_.data(); }

  // The adapter through which the UI reaches its native window: made by the
  // installed factory on first use, then the same one for the record's life.
  using WindowAdapterFactory = std::function<std::shared_ptr<QObject>()>;
  void set_window_adapter_factory(WindowAdapterFactory factory) { adapter_factory_ = std::move(factory); }
  std::shared_ptr<QObject> window_adapter();

 private:
  AccountState account_{this};
  AssistantState assistant_{this};
  AiMediaState ai_media_{this};
  LayoutState layout_{this};
  ThemeState theme_{this};
  CanvasSettingsState canvas_settings_{this};
  StockSearchState stock_search_{this};
  SnapHelpers snap_helpers_{this};
  EditorState editor_{this};
  EffectsState effects_{this};
  ExportState export_{this};
  InspectorState inspector_{this};
  KeyframeState keyframes_{this};
  LottieStickersState lottie_stickers_{this};
  CanvasGeometry canvas_geometry_{this};
  PreviewState preview_{this};
  RulerHelpers ruler_helpers_{this};
  ClipQueries clip_queries_{this};
  SettingsState settings_{this};
  SoundEffectsState sound_effects_{this};
  StripsState strips_{this};
  TemplatesState templates_{this};
  TextPresetsState text_presets_{this};
  TimelineState timeline_{this};
  TimelineViewport viewport_{this};
  PlaybackControl playback_{this};
  TimecodeHelpers timecode_{this};
  TimelineControls controls_{*this, this};
  WindowChrome window_chrome_{this};
  StyleTokens style_tokens_{this};
  WindowAdapterFactory adapter_factory_;
  std::shared_ptr<QObject> window_adapter_;
  QPointer<QObject> root_;
};

}  // namespace morvane::ui
