#include "text/font_system.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <hb-ot.h>
#include <hb.h>
#include <pango/pangocairo.h>

#include "core/utf8.hpp"

namespace morvane::text::detail {
namespace {

// The glyph cache starts over once it holds this many glyphs, so a renderer
// that sees many sizes and fonts keeps a bounded set of images.
constexpr std::size_t max_cached_glyphs = 8192;

// Pixels of slack around a glyph's reported extents while rasterising; the
// image is cropped to its real pixels afterwards.
constexpr int raster_margin = 2;

double pango_to_px(int units) { return static_cast<double>(units) / PANGO_SCALE; }

struct GObjectDeleter {
  void operator()(gpointer object) const { g_object_unref(object); }
};

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
struct GlyphStringDeleter {
  void operator()(PangoGlyphString* gs) const { pango_glyph_string_free(gs); }
};
struct FontDescriptionDeleter {
  void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};

// Pango takes only UTF-8 without NUL bytes; ill-formed stretches and NUL
// bytes become U+FFFD.
std::string pango_text(std::string_view text) {
  std::string lossy = utf8_lossy(text);
  if (lossy.find('\0') == std::string::npos) return lossy;
  std::string out;
  out.reserve(lossy.size() + 8);
  for (const char c : lossy) {
    if (c == '\0')
      append_utf8(out, kReplacementCharacter);
    else
      out.push_back(c);
  }
  return out;
}

// Clusters of a run: for each glyph index, the byte range of its cluster.
std::vector<std::pair<std::size_t, std::size_t>> cluster_ranges(PangoGlyphItem* run, const char* text) {
  std::vector<std::pair<std::size_t, std::size_t>> ranges(static_cast<std::size_t>(run->glyphs->num_glyphs));
  PangoGlyphItemIter iter;
  for (gboolean more = pango_glyph_item_iter_init_start(&iter, run, text); more;
       more = pango_glyph_item_iter_next_cluster(&iter)) {
    auto range = std::pair{static_cast<std::size_t>(iter.start_index), static_cast<std::size_t>(iter.end_index)};
    if (iter.start_glyph <= iter.end_glyph) {
      for (int g = iter.start_glyph; g < iter.end_glyph; ++g) ranges[static_cast<std::size_t>(g)] = range;
    } else {
      for (int g = iter.start_glyph; g > iter.end_glyph; --g) ranges[static_cast<std::size_t>(g)] = range;
    }
  }
  return ranges;
}

bool is_colour_glyph(PangoFont* font, PangoGlyph glyph) {
  if ((glyph & PANGO_GLYPH_UNKNOWN_FLAG) != 0) return false;
  hb_font_t* hb = pango_font_get_hb_font(font);
  if (hb == nullptr) return false;
  hb_blob_t* png = hb_ot_color_glyph_reference_png(hb, glyph);
  bool colour = hb_blob_get_length(png) > 0;
  hb_blob_destroy(png);
  if (colour) return true;
  // Cairo draws colour layers only from 1.17.8 on; before that they come out
  // as plain outlines, which are better taken as masks in the fill colour.
  if (cairo_version() < CAIRO_VERSION_ENCODE(1, 17, 8)) return false;
  return hb_ot_color_glyph_get_layers(hb_font_get_face(hb), glyph, 0, nullptr, nullptr) > 0;
}

struct PixelBox {
  double left, top, right, bottom;
};

PixelBox glyph_extents(PangoFont* font, PangoGlyph glyph) {
  PangoRectangle ink{};
  pango_font_get_glyph_extents(font, glyph, &ink, nullptr);
  PixelBox box{pango_to_px(ink.x), pango_to_px(ink.y), pango_to_px(ink.x + ink.width),
               pango_to_px(ink.y + ink.height)};
  if ((glyph & PANGO_GLYPH_UNKNOWN_FLAG) != 0) return box;
  // Bitmap (emoji) fonts can draw past the outline metrics Pango reports;
  // cairo knows what it will actually draw.
  cairo_scaled_font_t* scaled = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font));
  if (scaled == nullptr || cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS) return box;
  cairo_glyph_t g{glyph, 0.0, 0.0};
  cairo_text_extents_t te{};
  cairo_scaled_font_glyph_extents(scaled, &g, 1, &te);
  if (te.width > 0 && te.height > 0 && std::isfinite(te.width) && std::isfinite(te.height)) {
    box.left = std::min(box.left, te.x_bearing);
    box.top = std::min(box.top, te.y_bearing);
    box.right = std::max(box.right, te.x_bearing + te.width);
    box.bottom = std::max(box.bottom, te.y_bearing + te.height);
  }
  return box;
}

// Crops a rasterised surface to its non-zero pixels and converts it to the
// glyph's content form (premultiplied ARGB32 becomes straight RGBA).
std::optional<GlyphImage> crop_surface(cairo_surface_t* surface, bool colour, int origin_x, int origin_y) {
  cairo_surface_flush(surface);
  const int w = cairo_image_surface_get_width(surface);
  const int h = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  auto alpha_at = [&](int x, int y) -> std::uint8_t {
    const unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
    if (!colour) return row[x];
    std::uint32_t px = reinterpret_cast<const std::uint32_t*>(row)[x];
    return static_cast<std::uint8_t>(px >> 24);
  };
  int min_x = w, min_y = h, max_x = -1, max_y = -1;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (alpha_at(x, y) == 0) continue;
      min_x = std::min(min_x, x);
      max_x = std::max(max_x, x);
      min_y = std::min(min_y, y);
      max_y = std::max(max_y, y);
    }
  }
  if (max_x < 0) return std::nullopt;

  GlyphImage image;
  image.left = min_x - origin_x;
  image.top = min_y - origin_y;
  image.width = static_cast<std::uint32_t>(max_x - min_x + 1);
  image.height = static_cast<std::uint32_t>(max_y - min_y + 1);
  image.content = colour ? GlyphContent::Color : GlyphContent::AlphaMask;
  image.data.resize(static_cast<std::size_t>(image.width) * image.height * image.bytes_per_pixel());
  std::uint8_t* out = image.data.data();
  for (int y = min_y; y <= max_y; ++y) {
    const unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = min_x; x <= max_x; ++x) {
      if (!colour) {
        *out++ = row[x];
        continue;
      }
      std::uint32_t px = reinterpret_cast<const std::uint32_t*>(row)[x];
      const unsigned a = px >> 24;
      auto straight = [a](unsigned c) -> std::uint8_t {
        if (a == 0) return 0;
        return static_cast<std::uint8_t>(std::min(255u, (c * 255 + a / 2) / a));
      };
      *out++ = straight((px >> 16) & 0xff);
      *out++ = straight((px >> 8) & 0xff);
      *out++ = straight(px & 0xff);
      *out++ = static_cast<std::uint8_t>(a);
    }
  }
  return image;
}

TextResult<std::optional<GlyphImage>> rasterize_glyph(PangoFont* font, PangoGlyph glyph) {
  if (glyph == PANGO_GLYPH_EMPTY || glyph == PANGO_GLYPH_INVALID_INPUT) return std::optional<GlyphImage>{};
  const PixelBox box = glyph_extents(font, glyph);
  if (!std::isfinite(box.left) || !std::isfinite(box.top) || !std::isfinite(box.right) ||
      !std::isfinite(box.bottom) || box.right <= box.left || box.bottom <= box.top) {
    return std::optional<GlyphImage>{};
  }
  const double limit = static_cast<double>(max_text_image_side);
  const double w_px = box.right - box.left;
  const double h_px = box.bottom - box.top;
  if (w_px > limit || h_px > limit) {
    return std::unexpected(TextError::image_too_large(static_cast<std::uint64_t>(std::ceil(w_px)),
                                                      static_cast<std::uint64_t>(std::ceil(h_px))));
  }
  const int left = static_cast<int>(std::floor(box.left)) - raster_margin;
  const int top = static_cast<int>(std::floor(box.top)) - raster_margin;
  const int width = static_cast<int>(std::ceil(box.right)) + raster_margin - left;
  const int height = static_cast<int>(std::ceil(box.bottom)) + raster_margin - top;

  const bool colour = is_colour_glyph(font, glyph);
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
      cairo_image_surface_create(colour ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_A8, width, height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::optional<GlyphImage>{};
  {
    std::unique_ptr<cairo_t, CairoDeleter> cr(cairo_create(surface.get()));
    cairo_set_source_rgba(cr.get(), 0.0, 0.0, 0.0, 1.0);
    cairo_move_to(cr.get(), -left, -top);
    std::unique_ptr<PangoGlyphString, GlyphStringDeleter> glyphs(pango_glyph_string_new());
    pango_glyph_string_set_size(glyphs.get(), 1);
    glyphs->glyphs[0].glyph = glyph;
    glyphs->glyphs[0].geometry = PangoGlyphGeometry{0, 0, 0};
    glyphs->glyphs[0].attr.is_cluster_start = 1;
    glyphs->log_clusters[0] = 0;
    pango_cairo_show_glyph_string(cr.get(), font, glyphs.get());
  }
  return crop_surface(surface.get(), colour, -left, -top);
}

}  // namespace

FontRef::FontRef(PangoFont* font) : font_(font) {
  if (font_ != nullptr) g_object_ref(font_);
}
FontRef::FontRef(const FontRef& other) : FontRef(other.font_) {}
FontRef::FontRef(FontRef&& other) noexcept : font_(std::exchange(other.font_, nullptr)) {}
FontRef& FontRef::operator=(FontRef other) noexcept {
  std::swap(font_, other.font_);
  return *this;
}
FontRef::~FontRef() {
  if (font_ != nullptr) g_object_unref(font_);
}

std::size_t GlyphKeyHash::operator()(const GlyphKey& key) const noexcept {
  std::size_t h = std::hash<const void*>{}(key.font.get());
  return h ^ (std::hash<std::uint32_t>{}(key.glyph) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

FontSystem::FontSystem() {
  font_map_ = pango_cairo_font_map_new();
  context_ = pango_font_map_create_context(font_map_);
  pango_context_set_language(context_, pango_language_get_default());
  pango_context_set_round_glyph_positions(context_, TRUE);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  pango_cairo_context_set_font_options(context_, options);
  cairo_font_options_destroy(options);
}

FontSystem::~FontSystem() {
  g_object_unref(context_);
  g_object_unref(font_map_);
}

std::vector<ShapedLine> FontSystem::shape(const ShapeRequest& request) {
  const std::string text = pango_text(request.text);
  std::unique_ptr<PangoLayout, GObjectDeleter> layout(pango_layout_new(context_));
  std::unique_ptr<PangoFontDescription, FontDescriptionDeleter> desc(pango_font_description_new());
  pango_font_description_set_family(desc.get(), request.family.c_str());
  pango_font_description_set_absolute_size(desc.get(), request.size * PANGO_SCALE);
  pango_font_description_set_weight(desc.get(), PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(desc.get(), PANGO_STYLE_NORMAL);
  pango_font_description_set_stretch(desc.get(), PANGO_STRETCH_NORMAL);
  pango_layout_set_font_description(layout.get(), desc.get());
  if (request.wrap_width) {
    pango_layout_set_width(layout.get(), static_cast<int>(std::lround(*request.wrap_width * PANGO_SCALE)));
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
  }
  pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
  const char* layout_text = pango_layout_get_text(layout.get());

  std::vector<ShapedLine> lines;
  for (GSList* l = pango_layout_get_lines_readonly(layout.get()); l != nullptr; l = l->next) {
    auto* line = static_cast<PangoLayoutLine*>(l->data);
    PangoRectangle logical{};
    pango_layout_line_get_extents(line, nullptr, &logical);
    ShapedLine shaped;
    shaped.width = pango_to_px(logical.width);
    int x = 0;
    for (GSList* r = line->runs; r != nullptr; r = r->next) {
      auto* run = static_cast<PangoGlyphItem*>(r->data);
      PangoFont* font = run->item->analysis.font;
      const auto ranges = cluster_ranges(run, layout_text);
      FontRef font_ref(font);
      for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
        const PangoGlyphInfo& info = run->glyphs->glyphs[i];
        ShapedGlyph glyph;
        glyph.key = GlyphKey{font_ref, info.glyph};
        glyph.x = pango_to_px(x + info.geometry.x_offset);
        glyph.y = pango_to_px(info.geometry.y_offset - run->y_offset);
        glyph.start = ranges[static_cast<std::size_t>(i)].first;
        glyph.end = ranges[static_cast<std::size_t>(i)].second;
        shaped.glyphs.push_back(std::move(glyph));
        x += info.geometry.width;
      }
    }
    lines.push_back(std::move(shaped));
  }
  return lines;
}

TextResult<std::shared_ptr<const GlyphImage>> GlyphCache::image(const GlyphKey& key) {
  if (auto it = images_.find(key); it != images_.end()) return it->second;
  auto raster = rasterize_glyph(key.font.get(), key.glyph);
  if (!raster) return std::unexpected(raster.error());
  std::shared_ptr<const GlyphImage> image;
  if (*raster) image = std::make_shared<const GlyphImage>(std::move(**raster));
  if (images_.size() >= max_cached_glyphs) images_.clear();
  images_.emplace(key, image);
  return image;
}

std::vector<std::string> installed_font_families() {
  std::vector<std::string> names;
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config == nullptr) return names;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fonts = FcFontList(config, pattern, objects);
  if (fonts != nullptr) {
    for (int i = 0; i < fonts->nfont; ++i) {
      FcChar8* family = nullptr;
      if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family != nullptr) {
        names.emplace_back(reinterpret_cast<const char*>(family));
      }
    }
    FcFontSetDestroy(fonts);
  }
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace morvane::text::detail
