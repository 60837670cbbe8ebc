#include "ui/globals/diff_list_model.hpp"

#include <QMetaProperty>
#include <QSet>

#include <algorithm>

namespace morvane::ui {
namespace {

// Which elements of `order` (distinct values) form one longest increasing
// subsequence.
std::vector<bool> longest_increasing(const std::vector<qsizetype>& order) {
  std::vector<qsizetype> tails;  // tails[k]: the element ending the best run of length k + 1
  std::vector<qsizetype> parent(order.size(), -1);
  for (std::size_t i = 0; i < order.size(); ++i) {
    const auto at = std::lower_bound(tails.begin(), tails.end(), order[i], [&](qsizetype t, qsizetype value) {
      return order[static_cast<std::size_t>(t)] < value;
    });
    if (at != tails.begin()) parent[i] = *(at - 1);
    if (at == tails.end()) {
      tails.push_back(static_cast<qsizetype>(i));
    } else {
      *at = static_cast<qsizetype>(i);
    }
  }
  std::vector<bool> kept(order.size(), false);
  for (qsizetype i = tails.empty() ? -1 : tails.back(); i >= 0; i = parent[static_cast<std::size_t>(i)]) {
    kept[static_cast<std::size_t>(i)] = true;
  }
  return kept;
}

}  // namespace

DiffListModel::DiffListModel(const QMetaObject& row_type, QByteArray key, QObject* parent)
    : QAbstractListModel(parent), row_type_(row_type), key_(std::move(key)) {
  const int key_property = row_type_.indexOfProperty(key_.constData());
  if (key_property >= 0) key_property_ = row_type_.property(key_property);
}

int DiffListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant DiffListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size()) return {};
  const QVariant& row = rows_[index.row()];
  const int property = role - Qt::UserRole;
  if (property < 0 || property >= row_type_.propertyCount()) return {};
  return row_type_.property(property).readOnGadget(row.constData());
}

QHash<int, QByteArray> DiffListModel::roleNames() const {
  QHash<int, QByteArray> names;
  for (int i = row_type_.propertyOffset(); i < row_type_.propertyCount(); ++i) {
    names.insert(Qt::UserRole + i, row_type_.property(i).name());
  }
  return names;
}

QString DiffListModel::key_of(const QVariant& row) const {
  if (!key_property_.isValid()) return {};
  return key_property_.readOnGadget(row.constData()).toString();
}

void DiffListModel::reindex(qsizetype first) {
  for (qsizetype i = first; i < keys_.size(); ++i) index_.insert(keys_[i], i);
}

void DiffListModel::replace(QList<QVariant> rows) {
  QList<QString> keys;
  keys.reserve(rows.size());
  for (const QVariant& row : rows) keys.append(key_of(row));
  const qsizetype old_count = rows_.size();
  // The same keys in the same order (the common projection): only values
  // can differ. The held keys never repeat, so neither do these.
  if (keys == keys_) {
    change_in_place(rows);
    return;
  }

  // The wanted rows, first of each key only, each with the row it has now
  // (-1 for a new one).
  Update update;
  update.rows.reserve(rows.size());
  update.keys.reserve(rows.size());
  update.held_at.reserve(static_cast<std::size_t>(rows.size()));
  std::vector<bool> kept(static_cast<std::size_t>(old_count), false);
  QSet<QString> new_keys;
  for (qsizetype i = 0; i < rows.size(); ++i) {
    const qsizetype held = index_.value(keys[i], -1);
    if (held >= 0) {
      if (kept[static_cast<std::size_t>(held)]) continue;
      kept[static_cast<std::size_t>(held)] = true;
    } else {
      if (new_keys.contains(keys[i])) continue;
      new_keys.insert(keys[i]);
    }
    update.held_at.push_back(held);
    update.keys.append(std::move(keys[i]));
    update.rows.append(std::move(rows[i]));
  }

  const qsizetype first_removed = remove_gone(kept, update);
  const qsizetype first_moved = move_survivors(update);
  const qsizetype first_inserted = insert_and_change(update);
  reindex(std::min({first_removed, first_moved, first_inserted}));
  if (rows_.size() != old_count) Q_EMIT countChanged();
}

void DiffListModel::change_in_place(QList<QVariant>& rows) {
  qsizetype first = -1;
  const auto flush = [&](qsizetype end) {
    if (first < 0) return;
    Q_EMIT dataChanged(index(static_cast<int>(first)), index(static_cast<int>(end - 1)));
    first = -1;
  };
  for (qsizetype i = 0; i < rows.size(); ++i) {
    if (rows_[i] == rows[i]) {
      flush(i);
      continue;
    }
    rows_[i] = std::move(rows[i]);
    if (first < 0) first = i;
  }
  flush(rows.size());
}

// 1. Removes the rows no wanted row keeps, a run of neighbours at a time,
// last run first, and finds where each survivor is left.
qsizetype DiffListModel::remove_gone(const std::vector<bool>& kept, Update& update) {
  qsizetype first_removed = rows_.size();
  for (qsizetype i = rows_.size() - 1; i >= 0; --i) {
    if (kept[static_cast<std::size_t>(i)]) continue;
    qsizetype first = i;
    while (first > 0 && !kept[static_cast<std::size_t>(first - 1)]) --first;
    beginRemoveRows({}, static_cast<int>(first), static_cast<int>(i));
    for (qsizetype k = first; k <= i; ++k) index_.remove(keys_[k]);
    rows_.remove(first, i - first + 1);
    keys_.remove(first, i - first + 1);
    endRemoveRows();
    first_removed = first;
    i = first;
  }
  // Each held row moves up by the rows removed before it.
  std::vector<qsizetype> removed_before(kept.size() + 1, 0);
  for (std::size_t i = 0; i < kept.size(); ++i) removed_before[i + 1] = removed_before[i] + (kept[i] ? 0 : 1);
  update.wanted_at.assign(static_cast<std::size_t>(rows_.size()), -1);
  for (std::size_t w = 0; w < update.held_at.size(); ++w) {
    qsizetype& held = update.held_at[w];
    if (held < 0) continue;
    held -= removed_before[static_cast<std::size_t>(held)];
    update.wanted_at[static_cast<std::size_t>(held)] = static_cast<qsizetype>(w);
  }
  return first_removed;
}

// 2. Puts the surviving rows in their wanted order with the fewest moves:
// the longest run of rows already in that order stays; every other row, in
// wanted order, moves to just after the survivor that precedes it there.
qsizetype DiffListModel::move_survivors(Update& update) {
  std::vector<qsizetype>& order = update.wanted_at;  // the wanted place of each row
  if (std::is_sorted(order.begin(), order.end())) return rows_.size();
  const std::vector<bool> stays = longest_increasing(order);
  std::vector<bool> moves(update.held_at.size(), false);
  for (std::size_t i = 0; i < stays.size(); ++i) {
    if (!stays[i]) moves[static_cast<std::size_t>(order[i])] = true;
  }
  qsizetype first_moved = rows_.size();
  qsizetype previous = -1;  // the last survivor before, in wanted order
  for (std::size_t w = 0; w < update.held_at.size(); ++w) {
    if (update.held_at[w] < 0) continue;  // a new row
    if (moves[w]) {
      const qsizetype from = update.held_at[w];
      qsizetype to = 0;
      if (previous >= 0) {
        const qsizetype after = update.held_at[static_cast<std::size_t>(previous)];
        to = from < after ? after : after + 1;
      }
      if (to != from) {
        beginMoveRows({}, static_cast<int>(from), static_cast<int>(from), {},
                      static_cast<int>(to > from ? to + 1 : to));
        rows_.move(from, to);
        keys_.move(from, to);
        const auto begin = order.begin();
        if (from < to) {
          std::rotate(begin + from, begin + from + 1, begin + to + 1);
        } else {
          std::rotate(begin + to, begin + from, begin + from + 1);
        }
        endMoveRows();
        for (qsizetype i = std::min(from, to); i <= std::max(from, to); ++i) {
          update.held_at[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])] = i;
        }
        first_moved = std::min({first_moved, from, to});
      }
    }
    previous = static_cast<qsizetype>(w);
  }
  return first_moved;
}

// 3. Inserts the new rows, a run of neighbours at a time, and changes the
// surviving rows whose value differs; runs of changed neighbours share one
// signal.
qsizetype DiffListModel::insert_and_change(Update& update) {
  qsizetype first_inserted = rows_.size() + 1;
  qsizetype changed_first = -1;
  const auto flush_changes = [&](qsizetype end) {
    if (changed_first < 0) return;
    Q_EMIT dataChanged(index(static_cast<int>(changed_first)), index(static_cast<int>(end - 1)));
    changed_first = -1;
  };
  const auto is_new = [&](qsizetype w) { return update.held_at[static_cast<std::size_t>(w)] < 0; };
  for (qsizetype target = 0; target < update.rows.size();) {
    if (is_new(target)) {
      flush_changes(target);
      qsizetype end = target + 1;
      while (end < update.rows.size() && is_new(end)) ++end;
      beginInsertRows({}, static_cast<int>(target), static_cast<int>(end - 1));
      rows_.insert(target, end - target, QVariant());
      keys_.insert(target, end - target, QString());
      for (qsizetype k = target; k < end; ++k) {
        rows_[k] = std::move(update.rows[k]);
        keys_[k] = std::move(update.keys[k]);
        // A key read from a row QML built may share a text the QML engine
        // allocated with operator new; the model keeps keys past the engine,
        // so it holds a copy in storage of its own.
        keys_[k].detach();
      }
      endInsertRows();
      first_inserted = std::min(first_inserted, target);
      target = end;
      continue;
    }
    Q_ASSERT(keys_[target] == update.keys[target]);
    if (rows_[target] == update.rows[target]) {
      flush_changes(target);
    } else {
      rows_[target] = std::move(update.rows[target]);
      if (changed_first < 0) changed_first = target;
    }
    ++target;
  }
  flush_changes(update.rows.size());
  return first_inserted;
}

}  // namespace morvane::ui
