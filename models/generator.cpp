#include "models/generator.hpp"

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/overloaded.hpp"
#include "models/debug_text.hpp"

namespace morvane::models {
namespace {

constexpr std::string_view generator_expected = "a Generator variant (bare string or single-key map)";

// The data of a variant that carries a record: an object only.
json::Result<const json::Value*> struct_variant_data(const json::VariantAccess& access, std::string_view expected) {
  if (access.data == nullptr) return std::unexpected(json::invalid_type_text("unit variant", expected));
  if (!access.data->is_object()) return std::unexpected(json::invalid_type(*access.data, expected));
  return access.data;
}

json::Result<void> unit_variant_data(const json::VariantAccess& access) {
  if (access.data != nullptr && !access.data->is_null())
    return std::unexpected(json::invalid_type(*access.data, "unit"));
  return {};
}

}  // namespace

// ---- shape parts -------------------------------------------------------------------

void ShapePathPoint::write_json(json::Writer& w) const {
  w.begin_object();
  w.key("anchor");
  w.f32_pair(anchor);
  w.key("handle_in");
  w.f32_pair(handle_in);
  w.key("handle_out");
  w.f32_pair(handle_out);
  w.end_object();
}

json::Result<ShapePathPoint> ShapePathPoint::from_json(const json::Value& node) {
  auto r = MORVANE_TRY(json::RecordReader::open(node, "ShapePathPoint", 3));
  ShapePathPoint out;
  out.anchor = MORVANE_TRY(r.required("anchor", json::read_f32_pair));
  out.handle_in = MORVANE_TRY(r.required("handle_in", json::read_f32_pair));
  out.handle_out = MORVANE_TRY(r.required("handle_out", json::read_f32_pair));
  return out;
}

void ShapePath::write_json(json::Writer& w) const {
  w.begin_object();
  w.key("points");
  w.begin_array();
  for (const auto& point : points) point.write_json(w);
  w.end_array();
  w.key("closed");
  w.boolean(closed);
  w.end_object();
}

json::Result<ShapePath> ShapePath::from_json(const json::Value& node) {
  auto r = MORVANE_TRY(json::RecordReader::open(node, "ShapePath", 2));
  ShapePath out;
  out.points = MORVANE_TRY(
      r.required("points", [](const json::Value& v) { return json::read_list(v, ShapePathPoint::from_json); }));
  out.closed = MORVANE_TRY(r.required("closed", json::read_bool));
  return out;
}

void ShapeStroke::write_json(json::Writer& w) const {
  w.begin_object();
  w.key("rgba");
  rgba.write_json(w);
  w.key("width");
  width.write_json(w);
  w.end_object();
}

json::Result<ShapeStroke> ShapeStroke::from_json(const json::Value& node) {
  auto r = MORVANE_TRY(json::RecordReader::open(node, "ShapeStroke", 2));
  ShapeStroke out;
  out.rgba = MORVANE_TRY(r.required("rgba", Param<Rgba>::from_json));
  out.width = MORVANE_TRY(r.required("width", Param<float>::from_json));
  return out;
}

// ---- Shape -----------------------------------------------------------------------

std::string_view Shape::name() const noexcept { return shape_names[value.index()]; }

void Shape::write_json(json::Writer& w) const {
  std::visit(Overloaded{
                 [&](const Polygon& p) {
                   w.begin_object();
                   w.key("Polygon");
                   w.begin_object();
                   w.key("sides");
                   w.u64(p.sides);
                   w.end_object();
                   w.end_object();
                 },
                 [&](const Star& s) {
                   w.begin_object();
                   w.key("Star");
                   w.begin_object();
                   w.key("points");
                   w.u64(s.points);
                   w.key("inner_ratio");
                   s.inner_ratio.write_json(w);
                   w.end_object();
                   w.end_object();
                 },
                 [&](const Path& p) {
                   w.begin_object();
                   w.key("Path");
                   p.path.write_json(w);
                   w.end_object();
                 },
                 [&](const auto&) { w.string(name()); },
             },
             value);
}

json::Result<Shape> Shape::from_json(const json::Value& node) {
  const auto access = MORVANE_TRY(json::read_variant(node, "Shape", shape_names));
  switch (access.index) {
    case 2: {
      const json::Value* data = MORVANE_TRY(struct_variant_data(access, "struct variant"));
      auto r = MORVANE_TRY(json::RecordReader::open(*data, "variant Shape::Polygon", 1));
      return Shape(Polygon{MORVANE_TRY(r.required("sides", json::read_u32))});
    }
    case 3: {
      const json::Value* data = MORVANE_TRY(struct_variant_data(access, "struct variant"));
      auto r = MORVANE_TRY(json::RecordReader::open(*data, "variant Shape::Star", 2));
      Star star;
      star.points = MORVANE_TRY(r.required("points", json::read_u32));
      star.inner_ratio = MORVANE_TRY(r.with_default("inner_ratio", Param<float>::from_json, star.inner_ratio));
      return Shape(std::move(star));
    }
    case 7: {
      if (access.data == nullptr)
        return std::unexpected(json::invalid_type_text("unit variant", "newtype variant"));
      return Shape(Path{MORVANE_TRY(ShapePath::from_json(*access.data))});
    }
    default: break;
  }
  MORVANE_TRY_VOID(unit_variant_data(access));
  switch (access.index) {
    case 0: return Shape(Rectangle{});
    case 1: return Shape(Ellipse{});
    case 4: return Shape(Line{});
    case 5: return Shape(Arrow{});
    default: return Shape(Heart{});
  }
}

// ---- Generator -------------------------------------------------------------------

Generator::Shape::Values Generator::Shape::evaluate_at(double time) const noexcept {
  Values v;
  v.fill = rgba.value_at(time, default_fill);
  v.width = width.value_at(time, default_width);
  v.height = height.value_at(time, default_height);
  v.corner_radius = corner_radius.value_at(time, 0.0f);
  if (const auto* star = shape.get_if<models::Shape::Star>())
    v.inner_ratio = star->inner_ratio.value_at(time, default_inner_ratio);
  if (stroke) {
    v.stroke_rgba = stroke->rgba.value_at(time, Rgba{});
    v.stroke_width = stroke->width.value_at(time, 0.0f);
  }
  return v;
}

std::string_view Generator::name() const noexcept { return generator_names[value.index()]; }

void Generator::write_json(json::Writer& w) const {
  auto open = [&](std::string_view variant) {
    w.begin_object();
    w.key(variant);
    w.begin_object();
  };
  auto close = [&] {
    w.end_object();
    w.end_object();
  };
  std::visit(Overloaded{
                 [&](const Text& t) {
                   open("Text");
                   w.key("content");
                   w.string(t.content);
                   w.key("style");
                   t.style.write_json(w);
                   close();
                 },
                 [&](const SolidColor& s) {
                   open("SolidColor");
                   w.key("rgba");
                   w.rgba(s.rgba);
                   close();
                 },
                 [&](const Shape& s) {
                   open("Shape");
                   w.key("shape");
                   s.shape.write_json(w);
                   w.key("rgba");
                   s.rgba.write_json(w);
                   w.key("width");
                   s.width.write_json(w);
                   w.key("height");
                   s.height.write_json(w);
                   const float* radius = s.corner_radius.constant_value();
                   if (radius == nullptr || *radius != 0.0f) {
                     w.key("corner_radius");
                     s.corner_radius.write_json(w);
                   }
                   if (s.stroke) {
                     w.key("stroke");
                     s.stroke->write_json(w);
                   }
                   close();
                 },
                 [&](const Sticker& s) {
                   open("Sticker");
                   w.key("asset");
                   w.string(s.asset);
                   close();
                 },
                 [&](const Lottie& l) {
                   open("Lottie");
                   w.key("path");
                   w.string(l.path);
                   w.key("width");
                   w.u64(l.width);
                   w.key("height");
                   w.u64(l.height);
                   close();
                 },
                 [&](const auto&) { w.string(name()); },
             },
             value);
}

namespace {

json::Result<Generator> read_generator_data(std::size_t index, const json::Value& data) {
  auto record = [&](std::string_view variant, std::size_t fields) -> json::Result<json::RecordReader> {
    const std::string expected = fmt::format("struct variant Tagged::{}", variant);
    if (!data.is_object()) return std::unexpected(json::invalid_type(data, expected));
    return json::RecordReader::open(data, fmt::format("variant Tagged::{}", variant), fields);
  };
  switch (index) {
    case 0: {
      auto r = MORVANE_TRY(record("Text", 2));
      Generator::Text text;
      text.content = MORVANE_TRY(r.required("content", json::read_string));
      text.style = MORVANE_TRY(r.with_default("style", TextStyle::from_json, TextStyle{}));
      return Generator(std::move(text));
    }
    case 1: {
      auto r = MORVANE_TRY(record("SolidColor", 1));
      return Generator(Generator::SolidColor{MORVANE_TRY(r.required("rgba", json::read_rgba))});
    }
    case 2: {
      auto r = MORVANE_TRY(record("Shape", 6));
      Generator::Shape shape;
      shape.shape = MORVANE_TRY(r.required("shape", Shape::from_json));
      shape.rgba = MORVANE_TRY(r.with_default("rgba", Param<Rgba>::from_json, shape.rgba));
      shape.width = MORVANE_TRY(r.with_default("width", Param<float>::from_json, shape.width));
      shape.height = MORVANE_TRY(r.with_default("height", Param<float>::from_json, shape.height));
      shape.corner_radius = MORVANE_TRY(r.with_default("corner_radius", Param<float>::from_json, shape.corner_radius));
      shape.stroke = MORVANE_TRY(r.optional_or_absent("stroke", ShapeStroke::from_json));
      return Generator(std::move(shape));
    }
    case 3: {
      auto r = MORVANE_TRY(record("Sticker", 1));
      return Generator(Generator::Sticker{MORVANE_TRY(r.with_default("asset", json::read_string, std::string()))});
    }
    case 4: {
      auto r = MORVANE_TRY(record("Lottie", 3));
      Generator::Lottie lottie;
      lottie.path = MORVANE_TRY(r.required("path", json::read_string));
      lottie.width = MORVANE_TRY(r.required("width", json::read_u32));
      lottie.height = MORVANE_TRY(r.required("height", json::read_u32));
      return Generator(std::move(lottie));
    }
    default: break;
  }
  if (!data.is_null()) return std::unexpected(json::invalid_type(data, "unit"));
  if (index == 5) return Generator(Generator::Effect{});
  if (index == 6) return Generator(Generator::Filter{});
  return Generator(Generator::Adjustment{});
}

}  // namespace

json::Result<Generator> Generator::from_json(const json::Value& node) {
  auto index_of = [](std::string_view name) -> json::Result<std::size_t> {
    for (std::size_t i = 0; i < generator_names.size(); ++i)
      if (generator_names[i] == name) return i;
    return std::unexpected(json::unknown_variant(name, generator_names));
  };
  if (node.is_string()) {
    const auto& name = node.get_ref<const std::string&>();
    if (name == "Effect") return Generator(Effect{});
    if (name == "Filter") return Generator(Filter{});
    if (name == "Adjustment") return Generator(Adjustment{});
    if (name == "Sticker") return Generator(Sticker{});
    return std::unexpected(json::unknown_variant(name, generator_names));
  }
  if (!node.is_object()) return std::unexpected(json::invalid_type(node, generator_expected));
  if (node.empty()) return std::unexpected(json::invalid_type(node, "enum"));
  const auto first = node.begin();
  const std::size_t index = MORVANE_TRY(index_of(first.key()));
  Generator out = MORVANE_TRY(read_generator_data(index, first.value()));
  if (node.size() > 1) return std::unexpected(json::invalid_length(node.size(), "fewer elements in map"));
  return out;
}

bool Generator::fits_track_kind(const ClipSource& content, TrackKind kind) noexcept {
  const auto* generated = content.get_if<ClipSource::Generated>();
  if (generated == nullptr) return kind == TrackKind::Video || kind == TrackKind::Audio;
  const Generator& g = generated->generator;
  switch (kind) {
    case TrackKind::Video:
    case TrackKind::Audio: return false;
    case TrackKind::Text: return g.is<Text>();
    case TrackKind::Sticker: return g.is<SolidColor>() || g.is<Shape>() || g.is<Sticker>() || g.is<Lottie>();
    case TrackKind::Effect: return g.is<Effect>();
    case TrackKind::Filter: return g.is<Filter>();
    case TrackKind::Adjustment: return g.is<Adjustment>();
  }
  return false;
}

namespace {

template <class T>
std::string debug_param(const Param<T>& p, auto show) {
  if (const T* c = p.constant_value()) return fmt::format("Constant({})", show(*c));
  std::string out = "Keyframed([";
  bool first = true;
  for (const auto& k : p.keyframes()) {
    if (!first) out += ", ";
    first = false;
    out += fmt::format("Keyframe {{ tick: {}, value: {}, easing: {} }}", k.tick, show(k.value), k.easing.debug_string());
  }
  return out + "])";
}

std::string debug_f32_param(const Param<float>& p) { return debug_param(p, [](float v) { return debug::f32(v); }); }
std::string debug_rgba_param(const Param<Rgba>& p) {
  return debug_param(p, [](const Rgba& v) { return debug::rgba(v); });
}

std::string debug_shape(const Shape& shape) {
  return std::visit(Overloaded{
                        [](const Shape::Polygon& p) { return fmt::format("Polygon {{ sides: {} }}", p.sides); },
                        [](const Shape::Star& s) {
                          return fmt::format("Star {{ points: {}, inner_ratio: {} }}", s.points,
                                             debug_f32_param(s.inner_ratio));
                        },
                        [](const Shape::Path& p) {
                          return fmt::format("Path(ShapePath {{ points: [{} points], closed: {} }})",
                                             p.path.points.size(), p.path.closed);
                        },
                        [&](const auto&) { return std::string(shape.name()); },
                    },
                    shape.value);
}

}  // namespace

std::string Generator::debug_string() const {
  return std::visit(
      Overloaded{
          [](const Text& t) {
            return fmt::format("Text {{ content: {}, style: {} }}", debug::str(t.content), t.style.debug_string());
          },
          [](const SolidColor& s) { return fmt::format("SolidColor {{ rgba: {} }}", debug::rgba(s.rgba)); },
          [](const Shape& s) {
            return fmt::format(
                "Shape {{ shape: {}, rgba: {}, width: {}, height: {}, corner_radius: {}, stroke: {} }}",
                debug_shape(s.shape), debug_rgba_param(s.rgba), debug_f32_param(s.width), debug_f32_param(s.height),
                debug_f32_param(s.corner_radius), debug::opt(s.stroke, [](const ShapeStroke& k) {
                  return fmt::format("ShapeStroke {{ rgba: {}, width: {} }}", debug_rgba_param(k.rgba),
                                     debug_f32_param(k.width));
                }));
          },
          [](const Sticker& s) { return fmt::format("Sticker {{ asset: {} }}", debug::str(s.asset)); },
          [](const Lottie& l) {
            return fmt::format("Lottie {{ path: {}, width: {}, height: {} }}", debug::str(l.path), l.width, l.height);
          },
          [this](const auto&) { return std::string(name()); },
      },
      value);
}

// ---- ClipSource ------------------------------------------------------------------

ModelResult<Generator*> ClipSource::generator_for_shape_params() {
  if (auto* generated = get_if<Generated>()) return &generated->generator;
  return std::unexpected(ModelError::invalid_parameter("shape parameters apply only to generated clips"));
}

void ClipSource::write_json(json::Writer& w) const {
  w.begin_object();
  if (const auto* media = get_if<Media>()) {
    w.key("Media");
    w.begin_object();
    w.key("media");
    w.u64(media->media.value);
    w.key("source");
    media->source.write_json(w);
    w.end_object();
  } else {
    w.key("Generated");
    get_if<Generated>()->generator.write_json(w);
  }
  w.end_object();
}

json::Result<ClipSource> ClipSource::from_json(const json::Value& node) {
  static constexpr std::array<std::string_view, 2> names = {"Media", "Generated"};
  const auto access = MORVANE_TRY(json::read_variant(node, "ClipSource", names));
  if (access.index == 1) {
    if (access.data == nullptr)
      return std::unexpected(json::invalid_type_text("unit variant", "newtype variant"));
    return ClipSource(Generated{MORVANE_TRY(Generator::from_json(*access.data))});
  }
  const json::Value* data = MORVANE_TRY(struct_variant_data(access, "struct variant"));
  auto r = MORVANE_TRY(json::RecordReader::open(*data, "variant ClipSource::Media", 2));
  Media media;
  media.media = MediaId{MORVANE_TRY(r.required("media", json::read_u64))};
  MediaId::observe(media.media);
  media.source = MORVANE_TRY(r.required("source", TimeRange::from_json));
  return ClipSource(std::move(media));
}

std::string ClipSource::debug_string() const {
  if (const auto* media = get_if<Media>())
    return fmt::format("Media {{ media: {}, source: TimeRange {{ start: {}, duration: {} }} }}",
                       media->media.debug_string(), media->source.start.debug_string(),
                       media->source.duration.debug_string());
  return fmt::format("Generated({})", get_if<Generated>()->generator.debug_string());
}

}  // namespace morvane::models
