// Costs of the foundation's hot paths: time arithmetic per call, and writing
// and reading a JSON document of 100,000 numbers with our writer and reader
// against plain nlohmann dump/parse of the same values.

#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "models/time.hpp"

namespace {

using morvane::models::Rational;
using morvane::models::RationalTime;
using morvane::models::TimeRange;
namespace json = morvane::json;

constexpr std::size_t number_count = 100'000;

void BM_Rescale(benchmark::State& state) {
  RationalTime time{45, {30000, 1001}};
  const Rational target{48000, 1};
  for (auto _ : state) {
    benchmark::DoNotOptimize(time);
    auto out = time.rescale(target);
    benchmark::DoNotOptimize(out);
    ++time.value;
  }
}
BENCHMARK(BM_Rescale);

void BM_TimeRangeEnd(benchmark::State& state) {
  TimeRange range{{10, {30, 1}}, {5, {30, 1}}};
  for (auto _ : state) {
    benchmark::DoNotOptimize(range);
    auto end = range.end();
    benchmark::DoNotOptimize(end);
    ++range.start.value;
  }
}
BENCHMARK(BM_TimeRangeEnd);

std::vector<float> sample_numbers() {
  std::vector<float> values;
  values.reserve(number_count);
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i < number_count; ++i) {
    seed = seed * 1664525u + 1013904223u;
    values.push_back(static_cast<float>(seed >> 8) / 997.0f - 8000.0f);
  }
  return values;
}

std::string written_with_writer(const std::vector<float>& values) {
  json::Writer w(128);
  w.begin_array();
  for (float v : values) w.f32(v);
  w.end_array();
  return std::move(w).finish().value();
}

void BM_WriteNumbers_Writer(benchmark::State& state) {
  const auto values = sample_numbers();
  for (auto _ : state) {
    auto text = written_with_writer(values);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * number_count));
}
BENCHMARK(BM_WriteNumbers_Writer)->Unit(benchmark::kMillisecond);

void BM_WriteNumbers_Nlohmann(benchmark::State& state) {
  const auto values = sample_numbers();
  for (auto _ : state) {
    nlohmann::json doc = values;
    auto text = doc.dump(2);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * number_count));
}
BENCHMARK(BM_WriteNumbers_Nlohmann)->Unit(benchmark::kMillisecond);

void BM_ReadNumbers_Reader(benchmark::State& state) {
  const std::string text = written_with_writer(sample_numbers());
  for (auto _ : state) {
    auto tree = json::parse(text).value();
    auto values = json::read_list(tree, json::read_f32).value();
    benchmark::DoNotOptimize(values.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * number_count));
}
BENCHMARK(BM_ReadNumbers_Reader)->Unit(benchmark::kMillisecond);

void BM_ReadNumbers_Nlohmann(benchmark::State& state) {
  const std::string text = written_with_writer(sample_numbers());
  for (auto _ : state) {
    auto values = nlohmann::json::parse(text).get<std::vector<float>>();
    benchmark::DoNotOptimize(values.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * number_count));
}
BENCHMARK(BM_ReadNumbers_Nlohmann)->Unit(benchmark::kMillisecond);

}  // namespace
