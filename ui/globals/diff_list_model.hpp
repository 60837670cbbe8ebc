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
#include <QMetaProperty>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <vector>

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
  // Makes the list equal `rows` with the fewest row-level changes: the rows
  // whose key is gone are removed, the fewest surviving rows are moved (those
  // off the longest run already in the new order), new rows are inserted and
  // rows whose value differs are changed in place; runs of neighbouring rows
  // go in one signal. Rows with the same key as an earlier row of `rows` are
  // dropped.
  void replace(QList<QVariant> rows);

  Q_SIGNAL void countChanged();

 private:
  // One replace under way: the wanted rows and keys (first of each key), and
  // for each the row it is held at (-1 for a new row), kept in step with
  // every removal and move; and for each held row its wanted place.
  struct Update {
    QList<QVariant> rows;
    QList<QString> keys;
    std::vector<qsizetype> held_at;
    std::vector<qsizetype> wanted_at;
  };

  QString key_of(const QVariant& row) const;
  void change_in_place(QList<QVariant>& rows);
  // Each step returns the first row it touched (the row count or more when none).
  qsizetype remove_gone(const std::vector<bool>& kept, Update& update);
  qsizetype move_survivors(Update& update);
  qsizetype insert_and_change(Update& update);
  // Sets the index of every row from `first` on.
  void reindex(qsizetype first);

  const QMetaObject& row_type_;
  QByteArray key_;
  QMetaProperty key_property_;
  QList<QVariant> rows_;
  QList<QString> keys_;              // the key of each row of rows_
  QHash<QString, qsizetype> index_;  // key -> row, in step with rows_
};

}  // namespace morvane::ui
