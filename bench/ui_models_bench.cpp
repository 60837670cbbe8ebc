// The row models on the UI thread: one `DiffListModel::replace` of a large
// list of clip rows against the rows it already holds, for the changes a
// projection brings (one row edited, one row added or moved, a scattered
// batch of new rows). Each iteration switches the model between two lists,
// so every replace does the update it names.

#include <benchmark/benchmark.h>

#include <QList>
#include <QVariant>

#include <utility>

#include "ui/globals/diff_list_model.hpp"
#include "ui/globals/records.hpp"

namespace {

using morvane::ui::ClipRow;
using morvane::ui::DiffListModel;

QVariant clip(int id, int start) {
  ClipRow row;
  row.id = QStringLiteral("clip-%1").arg(id);
  row.link_id = QStringLiteral("link-%1").arg(id / 2);
  row.start = start;
  row.length = 30;
  row.kind_label = QStringLiteral("video");
  row.media_id = QStringLiteral("media-%1").arg(id % 50);
  row.name = QStringLiteral("Shot %1").arg(id);
  row.duration_text = QStringLiteral("00:01");
  row.has_audio = true;
  return QVariant::fromValue(row);
}

QList<QVariant> clips(int count) {
  QList<QVariant> rows;
  rows.reserve(count);
  for (int i = 0; i < count; ++i) rows.append(clip(i, i * 30));
  return rows;
}

enum Change { kOneRowEdited, kOneRowAddedFirst, kLastRowMovedFirst, kHundredRowsAddedApart };

QList<QVariant> changed(QList<QVariant> rows, Change change) {
  const auto n = static_cast<int>(rows.size());
  switch (change) {
    case kOneRowEdited: {
      ClipRow row = rows[n / 2].value<ClipRow>();
      row.length += 1;
      rows[n / 2] = QVariant::fromValue(row);
      break;
    }
    case kOneRowAddedFirst: rows.prepend(clip(n, -30)); break;
    case kLastRowMovedFirst: rows.move(n - 1, 0); break;
    case kHundredRowsAddedApart:
      for (int i = 99; i >= 0; --i) rows.insert(qsizetype{i} * n / 100, clip(n + i, 0));
      break;
  }
  return rows;
}

void BM_DiffListModelReplace(benchmark::State& state) {
  const auto change = static_cast<Change>(state.range(0));
  const QList<QVariant> before = clips(static_cast<int>(state.range(1)));
  const QList<QVariant> after = changed(before, change);
  DiffListModel model(ClipRow::staticMetaObject, "id");
  model.replace(before);
  bool flip = true;
  for (auto _ : state) {
    model.replace(flip ? after : before);
    flip = !flip;
  }
  benchmark::DoNotOptimize(model.rowCount());
  state.SetItemsProcessed(state.iterations() * state.range(1));
}
BENCHMARK(BM_DiffListModelReplace)
    ->ArgNames({"change", "rows"})
    ->Args({kOneRowEdited, 10'000})
    ->Args({kOneRowAddedFirst, 10'000})
    ->Args({kLastRowMovedFirst, 10'000})
    ->Args({kHundredRowsAddedApart, 10'000})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
