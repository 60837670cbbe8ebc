// The UI-thread side of one stock results post: 1,000 seeds merged over the
// 1,000 rows on screen (a next page re-posts the whole list).

#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "desktop/stock/stock_worker.hpp"

namespace {

using morvane::desktop::stock_search::StockResultRow;
using morvane::desktop::stock_search::StockRowSeed;

constexpr int rows = 1000;

std::vector<StockResultRow> current_rows() {
  auto image = std::make_shared<const morvane::RgbaImage>(morvane::RgbaImage{1, 1, {0, 0, 0, 255}});
  std::vector<StockResultRow> out(rows);
  for (int i = 0; i < rows; ++i) {
    out[i].key = fmt::format("pexels:{}", 100000 + i);
    out[i].has_thumbnail = i % 2 == 0;
    if (out[i].has_thumbnail) out[i].thumbnail = image;
  }
  return out;
}

std::vector<StockRowSeed> seeds() {
  std::vector<StockRowSeed> out;
  out.reserve(rows);
  // The same keys in reverse order, so a scan walks far for most of them.
  for (int i = rows - 1; i >= 0; --i) out.push_back({fmt::format("pexels:{}", 100000 + i), "1:05", "by someone"});
  return out;
}

void BM_ResultsPostIndexed(benchmark::State& state) {
  const auto current = current_rows();
  const auto input = seeds();
  for (auto _ : state) {
    auto out = morvane::desktop::stock_search::collect_stock_rows(input, current);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ResultsPostIndexed)->Unit(benchmark::kMicrosecond);

// The row-by-row scan, for comparison.
void BM_ResultsPostScanning(benchmark::State& state) {
  const auto current = current_rows();
  const auto input = seeds();
  for (auto _ : state) {
    std::vector<StockResultRow> out;
    out.reserve(input.size());
    for (const StockRowSeed& seed : input) out.push_back(morvane::desktop::stock_search::merge_stock_row(seed, current));
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ResultsPostScanning)->Unit(benchmark::kMicrosecond);

}  // namespace
