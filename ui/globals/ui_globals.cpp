#include "ui/globals/ui_globals.hpp"

#include <QJSEngine>
#include <QQmlEngine>

namespace morvane::ui {

UiGlobals::UiGlobals(QObject* parent) : QObject(parent) {
  for (QObject* global : slots_in_order()) QJSEngine::setObjectOwnership(global, QJSEngine::CppOwnership);
}

UiGlobals& UiGlobals::of(QQmlEngine* engine) {
  auto* record = engine->findChild<UiGlobals*>(QString(), Qt::FindDirectChildrenOnly);
  if (!record) record = new UiGlobals(engine);
  return *record;
}

std::shared_ptr<QObject> UiGlobals::window_adapter() {
  if (!window_adapter_ && adapter_factory_) window_adapter_ = adapter_factory_();
  return window_adapter_;
}

QList<QObject*> UiGlobals::slots_in_order() {
  return {&account_,        &assistant_,     &ai_media_,      &layout_,          &theme_,
          &canvas_settings_, &stock_search_, &snap_helpers_,  &editor_,          &effects_,
          &export_,         &inspector_,     &keyframes_,     &lottie_stickers_, &canvas_geometry_,
          &preview_,        &ruler_helpers_, &clip_queries_,  &settings_,        &sound_effects_,
          &strips_,         &templates_,     &text_presets_,  &timeline_,        &viewport_,
          &playback_,       &timecode_,      &controls_,      &window_chrome_,   &style_tokens_};
}

#define MV_GLOBAL_FACTORY(Class, getter)                                       \
  Class* Class::create(QQmlEngine* engine, QJSEngine*) { return &UiGlobals::of(engine).getter(); }

MV_GLOBAL_FACTORY(AccountState, account)
MV_GLOBAL_FACTORY(AssistantState, assistant)
MV_GLOBAL_FACTORY(AiMediaState, ai_media)
MV_GLOBAL_FACTORY(LayoutState, layout)
MV_GLOBAL_FACTORY(ThemeState, theme)
MV_GLOBAL_FACTORY(CanvasSettingsState, canvas_settings)
MV_GLOBAL_FACTORY(StockSearchState, stock_search)
MV_GLOBAL_FACTORY(SnapHelpers, snap_helpers)
MV_GLOBAL_FACTORY(EditorState, editor)
MV_GLOBAL_FACTORY(EffectsState, effects)
MV_GLOBAL_FACTORY(ExportState, export_state)
MV_GLOBAL_FACTORY(InspectorState, inspector)
MV_GLOBAL_FACTORY(KeyframeState, keyframes)
MV_GLOBAL_FACTORY(LottieStickersState, lottie_stickers)
MV_GLOBAL_FACTORY(CanvasGeometry, canvas_geometry)
MV_GLOBAL_FACTORY(PreviewState, preview)
MV_GLOBAL_FACTORY(RulerHelpers, ruler_helpers)
MV_GLOBAL_FACTORY(ClipQueries, clip_queries)
MV_GLOBAL_FACTORY(SettingsState, settings)
MV_GLOBAL_FACTORY(SoundEffectsState, sound_effects)
MV_GLOBAL_FACTORY(StripsState, strips)
MV_GLOBAL_FACTORY(TemplatesState, templates)
MV_GLOBAL_FACTORY(TextPresetsState, text_presets)
MV_GLOBAL_FACTORY(TimelineState, timeline)
MV_GLOBAL_FACTORY(TimelineViewport, viewport)
MV_GLOBAL_FACTORY(PlaybackControl, playback)
MV_GLOBAL_FACTORY(TimecodeHelpers, timecode)
MV_GLOBAL_FACTORY(TimelineControls, controls)
MV_GLOBAL_FACTORY(WindowChrome, window_chrome)
MV_GLOBAL_FACTORY(StyleTokens, style_tokens)

}  // namespace morvane::ui
