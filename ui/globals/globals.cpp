#include "ui/globals/globals.hpp"

namespace morvane::ui {

ThemeState::ThemeState(QObject* parent) : QObject(parent), palette_(palette_for_theme(theme_)) {
  connect(this, &ThemeState::themeChanged, this, &ThemeState::recompute_palette);
}

void ThemeState::recompute_palette() {
  ThemePalette next = palette_for_theme(theme_);
  if (next == palette_) return;
  palette_ = std::move(next);
  Q_EMIT paletteChanged();
}

}  // namespace morvane::ui
