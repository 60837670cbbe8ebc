// Evaluation runs for every visible clip on every frame: it must not
// allocate. This file replaces the global allocation functions of the test
// program with counting ones.

#include <cstdlib>
#include <new>

// The counting allocator pairs malloc with free; once inlined, GCC cannot
// tell that the two replaced functions belong together.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <gtest/gtest.h>

#include "models/generator.hpp"
#include "models/look.hpp"
#include "models/transform.hpp"

namespace {
thread_local std::size_t allocations = 0;
}

void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace morvane::models {
namespace {

TEST(EvaluationAllocations, NoneForParamsTransformsAndEffects) {
  AnimatedTransform t;
  t.position = Param<Vec2>::keyframed({{0, {0, 0}, {}}, {10, {1, 1}, Easing::bezier(0.3f, 0, 0.7f, 1)}});
  t.scale = Param<float>::keyframed({{0, 1, {}}, {5, 2, Easing::ease_in()}, {9, 3, {}}, {12, 1, {}}, {20, 4, {}}});
  t.opacity = Param<float>::keyframed({});
  EffectInstance blur{"gaussian_blur", {}};
  ASSERT_TRUE(blur.set_param_keyframe(0, 0, 1.0f, Easing::ease_out()));
  ASSERT_TRUE(blur.set_param_keyframe(0, 20, 9.0f, Easing::linear()));
  const auto colour = Param<Rgba>::keyframed({{0, {0, 0, 0, 0}, {}}, {4, {255, 255, 255, 255}, {}}});

  Generator::Shape shape;
  shape.width = Param<float>::keyframed({{0, 10, {}}, {9, 20, Easing::ease_in_out()}});

  const std::size_t before = allocations;
  float sink = 0;
  for (int tick = -5; tick < 30; ++tick) {
    const ClipTransform v = t.evaluate(tick);
    sink += v.position[0] + v.scale + v.opacity;
    sink += *blur.param_value_at("radius", tick + 0.5);
    sink += colour.value_at(tick)[0];
    sink += shape.evaluate_at(tick).width;
  }
  EXPECT_EQ(allocations, before);
  EXPECT_GT(sink, 0.0f);
}

}  // namespace
}  // namespace morvane::models
