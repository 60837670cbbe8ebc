#include "render/scene.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/overloaded.hpp"

namespace morvane::render {
namespace {

// min() that prefers a number over a NaN.
float min_number(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}

std::uint32_t saturating_u32(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

void scale_item(SceneItem& item, float f) {
  item.position = {item.position[0] * f, item.position[1] * f};
  std::visit(Overloaded{[f](ItemSize::Explicit& e) {
                          e.width *= f;
                          e.height *= f;
                        },
                        [f](ItemSize::Scale& s) { s.factor *= f; }},
             item.size.value);
  if (auto* shape = item.get_if<SceneItemKind::Shape>()) {
    shape->margin *= f;
    if (shape->stroke) shape->stroke->width *= f;
  } else if (auto* path = item.get_if<SceneItemKind::Path>()) {
    path->unit_scale *= f;
  } else if (auto* transition = item.get_if<SceneItemKind::Transition>()) {
    if (transition->from) scale_item(*transition->from, f);
    if (transition->to) scale_item(*transition->to, f);
  }
}

void move_item(SceneItem& item, float dx, float dy) {
  item.position = {item.position[0] + dx, item.position[1] + dy};
  if (auto* transition = item.get_if<SceneItemKind::Transition>()) {
    if (transition->from) move_item(*transition->from, dx, dy);
    if (transition->to) move_item(*transition->to, dx, dy);
  }
}

}  // namespace

SceneItem SceneItem::clone() const {
  SceneItem copy{clip, effects, lut, SceneItemKind::Adjustment{}, chroma_key, mask, position, anchor, uv_rect,
                 size, grade, rotation, opacity};
  std::visit(Overloaded{[&](const SceneItemKind::Transition& t) {
                          copy.kind = SceneItemKind::Transition{
                              t.transition_id, t.from ? std::make_unique<SceneItem>(t.from->clone()) : nullptr,
                              t.to ? std::make_unique<SceneItem>(t.to->clone()) : nullptr, t.progress};
                        },
                        [&](const auto& other) { copy.kind = other; }},
             kind);
  return copy;
}

std::array<float, 2> SceneItem::center(float w, float h) const {
  const float bx = (0.5f - anchor[0]) * w;
  const float by = (0.5f - anchor[1]) * h;
  if (bx == 0.0f && by == 0.0f) return position;
  const float c = std::cos(rotation);
  const float s = std::sin(rotation);
  return {position[0] + bx * c - by * s, position[1] + bx * s + by * c};
}

Scene Scene::clone() const {
  Scene copy{{}, width, height, background};
  copy.items.reserve(items.size());
  for (const SceneItem& item : items) copy.items.push_back(item.clone());
  return copy;
}

void Scene::fit_within(std::uint32_t w, std::uint32_t h) {
  if (w == 0 || h == 0 || width == 0 || height == 0) return;
  const float f = min_number(min_number(static_cast<float>(w) / static_cast<float>(width),
                                        static_cast<float>(h) / static_cast<float>(height)),
                             1.0f);
  if (!(f > 0.0f && f < 1.0f)) return;
  width = std::max<std::uint32_t>(1, saturating_u32(std::round(static_cast<double>(width) * f)));
  height = std::max<std::uint32_t>(1, saturating_u32(std::round(static_cast<double>(height) * f)));
  for (SceneItem& item : items) scale_item(item, f);
}

void Scene::scale_to(std::uint32_t w, std::uint32_t h) {
  if (w == 0 || h == 0 || width == 0 || height == 0) return;
  const float f = min_number(static_cast<float>(w) / static_cast<float>(width),
                             static_cast<float>(h) / static_cast<float>(height));
  if (std::isfinite(f) && f > 0.0f) {
    for (SceneItem& item : items) scale_item(item, f);
    const float dx = (static_cast<float>(w) - static_cast<float>(width) * f) / 2.0f;
    const float dy = (static_cast<float>(h) - static_cast<float>(height) * f) / 2.0f;
    for (SceneItem& item : items) move_item(item, dx, dy);
  }
  width = w;
  height = h;
}

SceneItem canvas_item(SceneItemKind::Variant kind, float canvas_width, float canvas_height) {
  SceneItem item;
  item.kind = std::move(kind);
  item.position = {canvas_width / 2.0f, canvas_height / 2.0f};
  item.size.value = ItemSize::Explicit{canvas_width, canvas_height};
  return item;
}

}  // namespace morvane::render
