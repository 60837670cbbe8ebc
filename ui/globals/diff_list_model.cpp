#include "ui/globals/diff_list_model.hpp"

#include <QMetaProperty>
#include <QSet>

namespace morvane::ui {

DiffListModel::DiffListModel(const QMetaObject& row_type, QByteArray key, QObject* parent)
    : QAbstractListModel(parent), row_type_(row_type), key_(std::move(key)) {
  key_property_ = row_type_.indexOfProperty(key_.constData());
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
  if (key_property_ < 0) return {};
  return row_type_.property(key_property_).readOnGadget(row.constData()).toString();
}

void DiffListModel::replace(QList<QVariant> rows) {
  // The wanted rows, first of each key only.
  QList<QVariant> wanted;
  QList<QString> wanted_keys;
  QSet<QString> seen;
  for (QVariant& row : rows) {
    const QString key = key_of(row);
    if (seen.contains(key)) continue;
    seen.insert(key);
    wanted_keys.append(key);
    wanted.append(std::move(row));
  }
  const int old_count = static_cast<int>(rows_.size());

  // 1. Remove the rows whose key is gone, last first.
  for (int i = static_cast<int>(rows_.size()) - 1; i >= 0; --i) {
    if (seen.contains(key_of(rows_[i]))) continue;
    int first = i;
    while (first > 0 && !seen.contains(key_of(rows_[first - 1]))) --first;
    beginRemoveRows({}, first, i);
    rows_.remove(first, i - first + 1);
    endRemoveRows();
    i = first;
  }

  // 2. Walk the wanted order: move a surviving row into place or insert a new one.
  for (int target = 0; target < wanted.size(); ++target) {
    const QString& key = wanted_keys[target];
    int found = -1;
    for (int j = target; j < rows_.size(); ++j) {
      if (key_of(rows_[j]) == key) {
        found = j;
        break;
      }
    }
    if (found < 0) {
      beginInsertRows({}, target, target);
      rows_.insert(target, wanted[target]);
      endInsertRows();
      continue;
    }
    if (found != target) {
      beginMoveRows({}, found, found, {}, target);
      rows_.move(found, target);
      endMoveRows();
    }
    if (rows_[target] != wanted[target]) {
      rows_[target] = wanted[target];
      const QModelIndex at = index(target);
      Q_EMIT dataChanged(at, at);
    }
  }
  if (rows_.size() != old_count) Q_EMIT countChanged();
}

}  // namespace morvane::ui
