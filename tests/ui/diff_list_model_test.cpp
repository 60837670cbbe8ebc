// DiffListModel under random updates, checked three ways: the rows end as
// the earlier update-by-scan gave them, with the same kinds of signal; a
// view replaying the signals (reading inserted and changed rows as each
// signal arrives) ends holding exactly the model's rows; and no signal is
// spent: each gone row is removed once, each new row inserted once, only
// the rows off the longest run already in order move, and only rows whose
// value differs are changed. Successive updates run on one model, so the
// key index is checked across replaces too.

#include <gtest/gtest.h>

#include <QSet>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "ui/globals/diff_list_model.hpp"
#include "ui/globals/records.hpp"

namespace morvane::ui {
namespace {

struct Row {
  QString key;
  int value = 0;
  friend bool operator==(const Row&, const Row&) = default;
};

Row row_of(const QVariant& value) {
  const MarkerRow marker = value.value<MarkerRow>();
  return {marker.id, marker.frame};
}

QVariant variant(const Row& row) { return QVariant::fromValue(MarkerRow{row.key, {}, {}, {}, row.value}); }

enum Kind { kRemoved, kInserted, kMoved, kChanged };

// The update by linear scan the model used before it kept an index: the
// final rows and the kinds of signal it gave.
std::pair<std::vector<Row>, std::set<Kind>> update_by_scan(std::vector<Row> rows, const std::vector<Row>& wanted) {
  std::set<Kind> kinds;
  const auto wanted_has = [&](const QString& key) {
    return std::any_of(wanted.begin(), wanted.end(), [&](const Row& r) { return r.key == key; });
  };
  for (auto i = static_cast<std::ptrdiff_t>(rows.size()) - 1; i >= 0; --i) {
    if (wanted_has(rows[static_cast<std::size_t>(i)].key)) continue;
    rows.erase(rows.begin() + i);
    kinds.insert(kRemoved);
  }
  for (std::size_t target = 0; target < wanted.size(); ++target) {
    const auto found = std::find_if(rows.begin() + static_cast<std::ptrdiff_t>(target), rows.end(),
                                    [&](const Row& r) { return r.key == wanted[target].key; });
    if (found == rows.end()) {
      rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(target), wanted[target]);
      kinds.insert(kInserted);
      continue;
    }
    if (found != rows.begin() + static_cast<std::ptrdiff_t>(target)) {
      std::rotate(rows.begin() + static_cast<std::ptrdiff_t>(target), found, found + 1);
      kinds.insert(kMoved);
    }
    if (!(rows[target] == wanted[target])) {
      rows[target] = wanted[target];
      kinds.insert(kChanged);
    }
  }
  return {rows, kinds};
}

// The length of the longest increasing run (not necessarily contiguous).
std::size_t longest_increasing(const std::vector<int>& values) {
  std::vector<std::size_t> best(values.size(), 1);
  std::size_t longest = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (values[j] < values[i]) best[i] = std::max(best[i], best[j] + 1);
    }
    longest = std::max(longest, best[i]);
  }
  return longest;
}

// A view of the model that follows its signals only.
struct ReplayingView {
  std::vector<Row> rows;
  std::set<Kind> kinds;
  std::size_t removed = 0, inserted = 0, moved = 0, changed = 0;
  bool consistent = true;  // after each signal, the view's keys are the model's

  explicit ReplayingView(DiffListModel& model) {
    const auto check = [this, &model] {
      std::vector<QString> keys;
      for (const QVariant& v : model.rows()) keys.push_back(row_of(v).key);
      std::vector<QString> mine;
      for (const Row& r : rows) mine.push_back(r.key);
      consistent = consistent && keys == mine;
    };
    QObject::connect(&model, &QAbstractItemModel::modelReset, [this] { consistent = false; });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [this, check](const QModelIndex&, int first, int last) {
      rows.erase(rows.begin() + first, rows.begin() + last + 1);
      removed += static_cast<std::size_t>(last - first + 1);
      kinds.insert(kRemoved);
      check();
    });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                     [this, check, &model](const QModelIndex&, int first, int last) {
                       for (int i = first; i <= last; ++i) {
                         rows.insert(rows.begin() + i, row_of(model.rows()[i]));
                       }
                       inserted += static_cast<std::size_t>(last - first + 1);
                       kinds.insert(kInserted);
                       check();
                     });
    QObject::connect(&model, &QAbstractItemModel::rowsMoved,
                     [this, check](const QModelIndex&, int first, int last, const QModelIndex&, int before) {
                       EXPECT_EQ(first, last);
                       const Row row = rows[static_cast<std::size_t>(first)];
                       rows.erase(rows.begin() + first);
                       rows.insert(rows.begin() + (before > first ? before - 1 : before), row);
                       ++moved;
                       kinds.insert(kMoved);
                       check();
                     });
    QObject::connect(&model, &QAbstractItemModel::dataChanged,
                     [this, &model](const QModelIndex& top, const QModelIndex& bottom) {
                       for (int i = top.row(); i <= bottom.row(); ++i) {
                         rows[static_cast<std::size_t>(i)] = row_of(model.rows()[i]);
                       }
                       changed += static_cast<std::size_t>(bottom.row() - top.row() + 1);
                       kinds.insert(kChanged);
                     });
  }
};

TEST(DiffListModel, RandomUpdatesMatchTheScanAndSpendNoSignal) {
  DiffListModel model(MarkerRow::staticMetaObject, "id");
  std::vector<Row> current;
  std::mt19937 random(20240611);
  const auto pick = [&](int below) { return std::uniform_int_distribution<int>(0, below - 1)(random); };
  for (int round = 0; round < 3000; ++round) {
    SCOPED_TRACE(round);
    // Up to 14 rows from 20 keys with a few values each, in any order, now
    // and then a repeated key.
    std::vector<Row> given;
    const int count = pick(15);
    for (int i = 0; i < count; ++i) given.push_back({QString(QChar('a' + pick(20))), pick(3)});
    std::vector<Row> wanted;
    for (const Row& row : given) {
      if (std::none_of(wanted.begin(), wanted.end(), [&](const Row& w) { return w.key == row.key; }))
        wanted.push_back(row);
    }

    // What a minimal update spends.
    std::size_t gone = 0, fresh = 0, differing = 0;
    std::vector<int> survivor_places;  // each survivor's wanted place, in current order
    for (const Row& row : current) {
      const auto at = std::find_if(wanted.begin(), wanted.end(), [&](const Row& w) { return w.key == row.key; });
      if (at == wanted.end()) {
        ++gone;
        continue;
      }
      survivor_places.push_back(static_cast<int>(at - wanted.begin()));
      if (!(*at == row)) ++differing;
    }
    for (const Row& row : wanted) {
      if (std::none_of(current.begin(), current.end(), [&](const Row& c) { return c.key == row.key; })) ++fresh;
    }
    const auto [scanned, scan_kinds] = update_by_scan(current, wanted);

    ReplayingView view(model);
    view.rows = current;
    QList<QVariant> list;
    for (const Row& row : given) list.append(variant(row));
    model.replace(list);

    std::vector<Row> now;
    for (const QVariant& v : model.rows()) now.push_back(row_of(v));
    ASSERT_EQ(now, wanted);
    ASSERT_EQ(now, scanned);
    EXPECT_EQ(view.kinds, scan_kinds);
    EXPECT_TRUE(view.consistent);
    EXPECT_EQ(view.rows, now) << "a view following the signals holds the model's rows";
    EXPECT_EQ(view.removed, gone);
    EXPECT_EQ(view.inserted, fresh);
    EXPECT_EQ(view.changed, differing);
    EXPECT_EQ(view.moved, survivor_places.size() - longest_increasing(survivor_places));
    EXPECT_EQ(model.rowCount(), static_cast<int>(wanted.size()));
    QObject::disconnect(&model, nullptr, nullptr, nullptr);
    current = now;
  }
}

}  // namespace
}  // namespace morvane::ui
