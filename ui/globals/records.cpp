#include "ui/globals/records.hpp"

#include <array>

namespace morvane::ui {
namespace {

QColor rgba(quint32 value) {
  return QColor(int(value >> 24), int((value >> 16) & 0xff), int((value >> 8) & 0xff), int(value & 0xff));
}

struct ThemeColours {
  quint32 on_accent, accent;
  float radius_lg, radius_md, radius_sm;
  quint32 thumb, thumb_pressed, thumb_hover, track;
  quint32 card_bg, card_bg_hover, text_faint, text_primary, text_secondary;
  quint32 app_background, divider_hover;
  float panel_radius;
  quint32 accent_secondary, accent_hover, danger, card_background, card_border, border_strong;
  quint32 fill_disabled, fill_ghost, fill_ghost_hover, media_background, chrome_border, surface_raised, user_bubble;
};

// Indexed 0 "default", 1 "amber", 2 "dark-blue". The window background and
// dividers follow the warm amber and cool dark-blue surfaces of the other
// fields.
constexpr std::array<ThemeColours, 3> kThemes{{
    {0x0a0a0aff, 0x00e5c7ff, 8, 6, 3, 0x636363e6, 0x9a9a9aff, 0x7a7a7aff, 0x2c2c2e99, 0x262626ff, 0x303030ff,
     0x737373ff, 0xffffffff, 0xa3a3a3ff, 0x141414ff, 0x141414ff, 6,
     0x00a3ffff, 0x2befd6ff, 0xff6b6bff, 0x1f1f1fff, 0x32928545, 0xffffff44,
     0x3a3a3aff, 0xffffff10, 0xffffff1c, 0x000000ff, 0x161616ff, 0x292929ff, 0x00e5c724},
    {0x221405ff, 0xffb454ff, 10, 7, 4, 0x6b5f53e6, 0xa08e7cff, 0x837567ff, 0x322a2399, 0x241e19ff, 0x2e2620ff,
     0x7c7164ff, 0xf4ede3ff, 0xb0a395ff, 0x191512ff, 0x191512ff, 7,
     0xff5e3dff, 0xffc878ff, 0xff7a6bff, 0x2a221cff, 0xffb45445, 0xf4ede344,
     0x3d342cff, 0xf4ede310, 0xf4ede31c, 0x0b0908ff, 0x1e1915ff, 0x272019ff, 0xffb45424},
    {0x0d0f14ff, 0xd4a017ff, 8, 6, 3, 0x5c6578e6, 0x9aa3b5ff, 0x748099ff, 0x2a314299, 0x1a2030ff, 0x222a3aff,
     0x5c6578ff, 0xeef0f4ff, 0x9aa3b5ff, 0x12161fff, 0x1c2230ff, 6,
     0x5b8defff, 0xe6b422ff, 0xff6b6bff, 0x151a26ff, 0xd4a01745, 0xeef0f444,
     0x2a3142ff, 0xeef0f410, 0xeef0f41c, 0x080b12ff, 0x12161fff, 0x161c28ff, 0x12161fff},
}};

}  // namespace

ThemePalette palette_for_theme(int theme) {
  const ThemeColours& c = kThemes[theme == 0 || theme == 1 ? theme : 2];
  ThemePalette p;
  p.mono_font_family = QStringLiteral("monospace");
  p.body_font = {13, 400, false};
  p.small_font = {11, 400, false};
  p.label_font = {15, 600, false};
  p.heading_font = {13, 600, false};
  p.caption_font = {12, 500, false};
  p.detail_font = {12, 400, false};
  p.on_accent = rgba(c.on_accent);
  p.accent = rgba(c.accent);
  p.radius_lg = c.radius_lg;
  p.radius_md = c.radius_md;
  p.radius_sm = c.radius_sm;
  p.title_bar_height = 40;
  p.space_md = 16;
  p.control_padding = 10;
  p.space_sm = 8;
  p.space_lg = 24;
  p.space_xs = 4;
  p.border_width = 1;
  p.scrollbar_size = 10;
  p.scrollbar_thumb = rgba(c.thumb);
  p.scrollbar_thumb_pressed = rgba(c.thumb_pressed);
  p.scrollbar_thumb_hover = rgba(c.thumb_hover);
  p.scrollbar_inset = 2;
  p.scrollbar_min_thumb = 24;
  p.scrollbar_radius = 1;
  p.scrollbar_track = rgba(c.track);
  p.card_bg = rgba(c.card_bg);
  p.card_bg_hover = rgba(c.card_bg_hover);
  p.text_faint = rgba(c.text_faint);
  p.text_primary = rgba(c.text_primary);
  p.text_secondary = rgba(c.text_secondary);
  p.app_background = rgba(c.app_background);
  p.divider_color = rgba(c.app_background);
  p.divider_hover_color = rgba(c.divider_hover);
  p.panel_radius = c.panel_radius;
  p.layout_spacing = 0;
  p.space_none = 0;
  p.pane_max_width = 800;
  p.pane_max_height = 800;
  p.pane_min_width = 350;
  p.pane_min_height = 280;
  p.panel_gap = 5;
  p.accent_secondary = rgba(c.accent_secondary);
  p.accent_hover = rgba(c.accent_hover);
  p.danger = rgba(c.danger);
  p.card_background = rgba(c.card_background);
  p.card_border = rgba(c.card_border);
  p.border_strong = rgba(c.border_strong);
  p.fill_disabled = rgba(c.fill_disabled);
  p.fill_ghost = rgba(c.fill_ghost);
  p.fill_ghost_hover = rgba(c.fill_ghost_hover);
  p.media_background = rgba(c.media_background);
  p.chrome_border = rgba(c.chrome_border);
  p.surface_raised = rgba(c.surface_raised);
  p.user_bubble = rgba(c.user_bubble);
  p.page_padding = 30;
  p.clip_height = 58;
  p.clip_radius = 4;
  return p;
}

}  // namespace morvane::ui
