#pragma once
// A list model of gadget rows that is updated by difference: rows are matched
// by a key field, so replacing the list removes, moves, inserts and changes
// only what differs and a delegate whose row survives is never rebuilt (a
// drag in progress keeps its item across a projection). Roles are the row
// type's field names. Thread-compatible: used on the UI thread.

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace morvane::ui {

class DiffListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Row models are made by the globals that carry them.")
  Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

 public:
  // Rows are gadgets of `row_type`; `key` names the field that identifies a row.
  DiffListModel(const QMetaObject& row_type, QByteArray key, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  const QList<QVariant>& rows() const { return rows_; }
  // Makes the list equal `rows` with the fewest row-level changes. Rows with
  // the same key as an earlier row of `rows` are dropped.
  void replace(QList<QVariant> rows);

  Q_SIGNAL void countChanged();

 private:
  QString key_of(const QVariant& row) const;

  const QMetaObject& row_type_;
  QByteArray key_;
  int key_property_ = -1;
  QList<QVariant> rows_;
};

}  // namespace morvane::ui
