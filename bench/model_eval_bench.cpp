// Per-call cost of evaluating keyframed parameters and clip transforms: they
// run for every visible clip on every rendered frame. The "allocs" counter
// must stay 0.

#include <cstdlib>
#include <new>

// The counting allocator pairs malloc with free; once inlined, GCC cannot
// tell that the two replaced functions belong together.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <benchmark/benchmark.h>

#include "models/transform.hpp"

namespace {
std::size_t allocations = 0;
}

void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace morvane::models;

Param<float> constant() { return Param<float>::constant(0.5f); }
Param<float> linear() { return Param<float>::keyframed({{0, 0.0f, {}}, {1000, 1.0f, {}}}); }
Param<float> bezier() {
  return Param<float>::keyframed({{0, 0.0f, Easing::bezier(0.25f, 0.1f, 0.25f, 1.0f)}, {1000, 1.0f, {}}});
}
Param<float> five_keys() {
  return Param<float>::keyframed({{0, 0.0f, Easing::ease_in()},
                                  {250, 1.0f, Easing::bezier(0.42f, 0.0f, 0.58f, 1.0f)},
                                  {500, 0.2f, Easing::ease_out()},
                                  {750, 0.9f, Easing::ease_in_out()},
                                  {1000, 0.4f, {}}});
}

template <Param<float> (*Make)()>
void BM_ParamValueAt(benchmark::State& state) {
  const Param<float> p = Make();
  double t = 0;
  const std::size_t before = allocations;
  for (auto _ : state) {
    benchmark::DoNotOptimize(p.value_at(t, 1.0f));
    t += 7.3;
    if (t > 1000) t -= 1000;
  }
  state.counters["allocs"] = static_cast<double>(allocations - before);
}
BENCHMARK(BM_ParamValueAt<constant>)->Name("Param::value_at/constant");
BENCHMARK(BM_ParamValueAt<linear>)->Name("Param::value_at/linear");
BENCHMARK(BM_ParamValueAt<bezier>)->Name("Param::value_at/bezier");
BENCHMARK(BM_ParamValueAt<five_keys>)->Name("Param::value_at/5_keys");

template <Param<float> (*Make)()>
void BM_TransformEvaluate(benchmark::State& state) {
  AnimatedTransform transform;
  const Param<float> p = Make();
  // Every parameter animated alike: the worst case for one clip.
  auto pair_of = [&] {
    std::vector<Keyframe<Vec2>> keys;
    for (const auto& k : p.keyframes()) keys.push_back({k.tick, {k.value, -k.value}, k.easing});
    return keys.empty() ? Param<Vec2>::constant({0, 0}) : Param<Vec2>::keyframed(std::move(keys));
  };
  transform.position = pair_of();
  transform.anchor_point = pair_of();
  transform.scale = p;
  transform.rotation = p;
  transform.opacity = p;
  std::int64_t tick = 0;
  const std::size_t before = allocations;
  for (auto _ : state) {
    benchmark::DoNotOptimize(transform.evaluate(tick));
    tick = (tick + 7) % 1000;
  }
  state.counters["allocs"] = static_cast<double>(allocations - before);
}
BENCHMARK(BM_TransformEvaluate<constant>)->Name("AnimatedTransform::evaluate/constant");
BENCHMARK(BM_TransformEvaluate<linear>)->Name("AnimatedTransform::evaluate/linear");
BENCHMARK(BM_TransformEvaluate<bezier>)->Name("AnimatedTransform::evaluate/bezier");
BENCHMARK(BM_TransformEvaluate<five_keys>)->Name("AnimatedTransform::evaluate/5_keys");

}  // namespace
