#include "text/text_renderer.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <unordered_map>

#include "text/font_system.hpp"

namespace morvane::text {
namespace {

// Wrap widths beyond this are as good as none (no line that long fits the size limit).
constexpr double max_wrap_width = 1.0e6;

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

void mix(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// Size and line height below 1, or NaN, count as 1.
double at_least_one(float v) { return std::isnan(v) ? 1.0 : std::max(static_cast<double>(v), 1.0); }

std::optional<double> usable_wrap_width(std::optional<float> wrap) {
  if (!wrap || std::isnan(*wrap)) return std::nullopt;
  double w = std::max(static_cast<double>(*wrap), 0.0);
  if (w > max_wrap_width) return std::nullopt;
  return w;
}

// An integer pixel rectangle, half open: [left, right) × [top, bottom).
struct Box {
  std::int64_t left, top, right, bottom;
  std::int64_t width() const { return right - left; }
  std::int64_t height() const { return bottom - top; }
  Box united(const Box& o) const {
    return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom)};
  }
};

struct PlacedGlyph {
  std::shared_ptr<const detail::GlyphImage> image;
  Box rect;
};

struct ClusterBuild {
  std::size_t line = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  std::optional<Box> box;
  std::vector<PlacedGlyph> glyphs;
};

bool too_large(std::int64_t w, std::int64_t h) {
  const auto limit = static_cast<std::int64_t>(max_text_image_side);
  return w > limit || h > limit;
}

void draw_glyph(RgbaImage& target, const PlacedGlyph& glyph, const Box& box, models::Rgba fill) {
  const detail::GlyphImage& g = *glyph.image;
  const std::int64_t dx = glyph.rect.left - box.left;
  const std::int64_t dy = glyph.rect.top - box.top;
  const std::size_t bpp = g.bytes_per_pixel();
  for (std::uint32_t y = 0; y < g.height; ++y) {
    for (std::uint32_t x = 0; x < g.width; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * g.width + x) * bpp;
      GlyphSample sample = glyph_sample(g.content, std::span(g.data).subspan(at, bpp), fill);
      const auto tx = static_cast<std::size_t>(dx + x);
      const auto ty = static_cast<std::size_t>(dy + y);
      blend_glyph_pixel(&target.pixels[(ty * target.width + tx) * 4], sample, fill[3]);
    }
  }
}

// Draws a cluster image onto the text image; pixels outside are skipped.
void draw_cluster(RgbaImage& target, const RgbaImage& cluster, std::int64_t at_x, std::int64_t at_y) {
  for (std::uint32_t y = 0; y < cluster.height; ++y) {
    const std::int64_t ty = at_y + y;
    if (ty < 0 || ty >= target.height) continue;
    for (std::uint32_t x = 0; x < cluster.width; ++x) {
      const std::int64_t tx = at_x + x;
      if (tx < 0 || tx >= target.width) continue;
      const std::uint8_t* src = &cluster.pixels[(static_cast<std::size_t>(y) * cluster.width + x) * 4];
      if (src[3] == 0) continue;
      std::uint8_t* dst = &target.pixels[(static_cast<std::size_t>(ty) * target.width + static_cast<std::size_t>(tx)) * 4];
      if (src[3] == 255) {
        std::copy_n(src, 4, dst);
        continue;
      }
      const models::Rgba out = source_over({dst[0], dst[1], dst[2], dst[3]}, {src[0], src[1], src[2], src[3]});
      std::copy(out.begin(), out.end(), dst);
    }
  }
}

std::int64_t round_offset(float v) { return std::isnan(v) ? 0 : static_cast<std::int64_t>(std::round(v)); }

}  // namespace

struct TextRenderer::Impl {
  detail::FontSystem font_system;
  detail::GlyphCache glyph_cache;
  std::unordered_map<TextLayoutKey, TextLayout, TextLayoutKeyHash> layout_cache;
  std::unordered_map<TextLayoutKey, RgbaImage, TextLayoutKeyHash> image_cache;
};

TextLayoutKey TextLayoutKey::of(std::string_view text, const TextLayerStyle& style) {
  return {std::string(text), style.size, style.line_height, style.color, style.family,
          style.align, style.wrap_width, style.padding};
}

bool operator==(const TextLayoutKey& a, const TextLayoutKey& b) {
  auto same_wrap = [](std::optional<float> x, std::optional<float> y) {
    return x.has_value() == y.has_value() && (!x || bits(*x) == bits(*y));
  };
  return a.text == b.text && bits(a.size) == bits(b.size) && bits(a.line_height) == bits(b.line_height) &&
         a.color == b.color && a.family == b.family && a.align == b.align && same_wrap(a.wrap_width, b.wrap_width) &&
         a.padding == b.padding;
}

std::size_t TextLayoutKeyHash::operator()(const TextLayoutKey& key) const noexcept {
  std::size_t seed = std::hash<std::string>{}(key.text);
  mix(seed, bits(key.size));
  mix(seed, bits(key.line_height));
  mix(seed, (std::size_t{key.color[0]} << 24) | (std::size_t{key.color[1]} << 16) | (std::size_t{key.color[2]} << 8) |
                key.color[3]);
  mix(seed, key.family.variant().index());
  if (const auto* named = std::get_if<FontFamily::Named>(&key.family.variant())) {
    mix(seed, std::hash<std::string>{}(named->name));
  }
  mix(seed, static_cast<std::size_t>(key.align));
  mix(seed, key.wrap_width ? (std::size_t{1} << 32) | bits(*key.wrap_width) : 0);
  mix(seed, key.padding);
  return seed;
}

TextRenderer::TextRenderer() : impl_(std::make_unique<Impl>()) {}
TextRenderer::~TextRenderer() = default;
TextRenderer::TextRenderer(TextRenderer&&) noexcept = default;
TextRenderer& TextRenderer::operator=(TextRenderer&&) noexcept = default;

std::size_t TextRenderer::layout_cache_size() const { return impl_->layout_cache.size(); }
std::size_t TextRenderer::image_cache_size() const { return impl_->image_cache.size(); }

namespace {

// How far each line moves right so that lines align against each other.
std::vector<double> line_offsets(const std::vector<detail::ShapedLine>& lines, TextAlign align,
                                 std::optional<double> wrap_width) {
  std::optional<double> container = wrap_width;
  if (!container && align != TextAlign::Left && lines.size() >= 2) {
    double widest = 0.0;
    for (const auto& line : lines) widest = std::max(widest, line.width);
    // A single line is never resized: the image is cropped to its ink anyway.
    if (widest > 0.0) container = std::ceil(widest) + 1.0;
  }
  std::vector<double> offsets(lines.size(), 0.0);
  if (!container) return offsets;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const double slack = *container - lines[i].width;
    if (align == TextAlign::Center) offsets[i] = slack / 2.0;
    if (align == TextAlign::Right) offsets[i] = slack;
  }
  return offsets;
}

TextResult<std::vector<ClusterBuild>> place_clusters(detail::GlyphCache& glyphs,
                                                     const std::vector<detail::ShapedLine>& lines,
                                                     const std::vector<double>& offsets, double line_height) {
  std::vector<ClusterBuild> clusters;
  for (std::size_t line = 0; line < lines.size(); ++line) {
    const double baseline = static_cast<double>(line) * line_height;
    for (const detail::ShapedGlyph& glyph : lines[line].glyphs) {
      const bool joins = !clusters.empty() && clusters.back().line == line && clusters.back().start == glyph.start &&
                         clusters.back().end == glyph.end;
      if (!joins) clusters.push_back({line, glyph.start, glyph.end, std::nullopt, {}});
      auto image = glyphs.image(glyph.key);
      if (!image) return std::unexpected(image.error());
      if (!*image) continue;
      const auto x = static_cast<std::int64_t>(std::round(offsets[line] + glyph.x));
      const auto y = static_cast<std::int64_t>(std::round(baseline + glyph.y));
      const detail::GlyphImage& g = **image;
      const Box rect{x + g.left, y + g.top, x + g.left + g.width, y + g.top + g.height};
      ClusterBuild& cluster = clusters.back();
      cluster.box = cluster.box ? cluster.box->united(rect) : rect;
      cluster.glyphs.push_back({std::move(*image), rect});
    }
  }
  return clusters;
}

template <class Value>
void insert_bounded(std::unordered_map<TextLayoutKey, Value, TextLayoutKeyHash>& cache, TextLayoutKey key,
                    const Value& value) {
  if (cache.size() >= TextRenderer::cache_capacity) cache.clear();
  cache.insert_or_assign(std::move(key), value);
}

}  // namespace

TextResult<TextLayout> layout_text_layer(TextRenderer& renderer, std::string_view text, const TextLayerStyle& style) {
  TextRenderer::Impl& impl = *renderer.impl_;
  TextLayoutKey key = TextLayoutKey::of(text, style);
  if (auto it = impl.layout_cache.find(key); it != impl.layout_cache.end()) return it->second;

  const double size = at_least_one(style.size);
  const double line_height = at_least_one(style.line_height);
  if (size > static_cast<double>(max_text_image_side)) return std::unexpected(TextError::size_too_large(size));
  const std::optional<double> wrap_width = usable_wrap_width(style.wrap_width);

  const auto lines = impl.font_system.shape({text, style.family.fontconfig_name(), size, wrap_width});
  // Past one line the pitch alone would outgrow any image.
  if (lines.size() > 1 && line_height > static_cast<double>(max_text_image_side)) {
    return std::unexpected(TextError::size_too_large(line_height));
  }
  const auto offsets = line_offsets(lines, style.align, wrap_width);
  auto built = place_clusters(impl.glyph_cache, lines, offsets, line_height);
  if (!built) return std::unexpected(built.error());
  std::vector<ClusterBuild>& clusters = *built;

  std::optional<Box> ink;
  for (const auto& cluster : clusters) {
    if (cluster.box) ink = ink ? ink->united(*cluster.box) : *cluster.box;
  }
  if (ink && too_large(ink->width(), ink->height())) {
    return std::unexpected(TextError::image_too_large(static_cast<std::uint64_t>(ink->width()),
                                                      static_cast<std::uint64_t>(ink->height())));
  }

  TextLayout layout;
  if (ink) {
    layout.width = static_cast<std::uint32_t>(ink->width());
    layout.height = static_cast<std::uint32_t>(ink->height());
  }
  layout.clusters.reserve(clusters.size());
  for (const ClusterBuild& build : clusters) {
    TextCluster cluster{{}, build.start, build.end, build.line, {}};
    if (build.box) {
      const Box& box = *build.box;
      cluster.image = rgba_image_zeroed(static_cast<std::uint32_t>(box.width()), static_cast<std::uint32_t>(box.height())).value();
      for (const PlacedGlyph& glyph : build.glyphs) draw_glyph(cluster.image, glyph, box, style.color);
      cluster.offset = {static_cast<float>(box.left - ink->left), static_cast<float>(box.top - ink->top)};
    }
    layout.clusters.push_back(std::move(cluster));
  }
  // Clusters arrive in visual order; reading order within each line is by byte start.
  std::stable_sort(layout.clusters.begin(), layout.clusters.end(), [](const TextCluster& a, const TextCluster& b) {
    return a.line != b.line ? a.line < b.line : a.start < b.start;
  });

  insert_bounded(impl.layout_cache, std::move(key), layout);
  return layout;
}

TextResult<RgbaImage> render_text_image(TextRenderer& renderer, std::string_view text, const TextLayerStyle& style) {
  TextRenderer::Impl& impl = *renderer.impl_;
  TextLayoutKey key = TextLayoutKey::of(text, style);
  if (auto it = impl.image_cache.find(key); it != impl.image_cache.end()) return it->second;

  auto layout = layout_text_layer(renderer, text, style);
  if (!layout) return std::unexpected(layout.error());

  RgbaImage image;
  if (layout->width > 0 && layout->height > 0) {
    const std::uint64_t pad = 2 * static_cast<std::uint64_t>(style.padding);
    const std::uint64_t width = layout->width + pad;
    const std::uint64_t height = layout->height + pad;
    if (width > max_text_image_side || height > max_text_image_side) {
      return std::unexpected(TextError::image_too_large(width, height));
    }
    image = rgba_image_zeroed(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)).value();
    for (const TextCluster& cluster : layout->clusters) {
      if (cluster.image.width == 0 || cluster.image.height == 0) continue;
      draw_cluster(image, cluster.image, round_offset(cluster.offset.x) + style.padding,
                   round_offset(cluster.offset.y) + style.padding);
    }
  }
  insert_bounded(impl.image_cache, std::move(key), image);
  return image;
}

std::vector<std::string> list_font_families() { return detail::installed_font_families(); }

}  // namespace morvane::text
