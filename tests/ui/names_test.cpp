// The names registry and the globals' meta objects must agree both ways:
// every settled member of the registry exists with its type and initial
// value, and every property and invokable of a global has a registry row.

#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QTextStream>

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "ui/globals/ui_globals.hpp"

namespace morvane::ui {
namespace {

struct NameRow {
  QString kind;
  QString type;
  QString initial;
};

// (global, member) -> row, for the rows whose member is settled.
std::map<std::pair<QString, QString>, NameRow> load_names() {
  const char* root = std::getenv("MORVANE_SOURCE_ROOT");
  QFile file(QString::fromUtf8(root ? root : ".") + "/ui/globals/NAMES.tsv");
  EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << file.fileName().toStdString();
  std::map<std::pair<QString, QString>, NameRow> rows;
  QTextStream in(&file);
  while (!in.atEnd()) {
    const QString line = in.readLine();
    if (line.startsWith('#') || line.trimmed().isEmpty()) continue;
    const QStringList cells = line.split('\t');
    if (cells.size() < 5 || cells[2] == "?" || cells[3] == "?") continue;
    rows[{cells[0], cells[1]}] = NameRow{cells[2], cells[3], cells[4]};
  }
  return rows;
}

QString meta_type_for(const QString& type) {
  static const std::map<QString, QString> types{
      {"bool", "bool"},       {"int", "int"},       {"float", "float"},           {"text", "QString"},
      {"color", "QColor"},    {"image", "QImage"},  {"list<text>", "QStringList"}, {"list", "QVariantList"},
      {"FontSpec", "morvane::ui::FontSpec"}, {"value", "QVariant"}, {"model", "morvane::ui::DiffListModel*"}};
  const auto it = types.find(type);
  return it == types.end() ? QString() : it->second;
}

// Whether `value` shows as the registry's initial text.
bool matches_initial(const QVariant& value, const QString& type, const QString& initial) {
  if (type == "bool") return value.toBool() == (initial == "true");
  if (type == "int") return value.toInt() == initial.toInt();
  if (type == "float") return std::abs(value.toDouble() - initial.toDouble()) < 1e-6;
  if (type == "text") return value.toString() == initial;
  if (type == "color" && initial.size() == 9) {  // #RRGGBBAA
    const QColor colour = value.value<QColor>();
    return colour.name(QColor::HexRgb) == initial.left(7).toLower() &&
           colour.alpha() == int(initial.mid(7, 2).toUInt(nullptr, 16));
  }
  if (type == "color") return value.value<QColor>() == QColor(initial.left(7)) || initial.isEmpty();
  return true;  // lists, images and records start empty or as documented with their record
}

class NamesRegistry : public ::testing::Test {
 protected:
  std::map<std::pair<QString, QString>, NameRow> names = load_names();
  UiGlobals globals;
};

TEST_F(NamesRegistry, EveryGlobalMemberHasARowAndEveryRowAMember) {
  ASSERT_GT(names.size(), 100U);
  std::set<QString> checked_globals;
  for (QObject* global : globals.slots_in_order()) {
    const QMetaObject* meta = global->metaObject();
    const QString name = QString::fromUtf8(meta->className()).section("::", -1);
    checked_globals.insert(name);
    std::set<QString> members;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
      const QMetaProperty property = meta->property(i);
      const QString member = QString::fromUtf8(property.name());
      members.insert(member);
      const auto row = names.find({name, member});
      if (row == names.end()) {
        ADD_FAILURE() << "no registry row for " << name.toStdString() << "." << member.toStdString();
        continue;
      }
      EXPECT_EQ(row->second.kind, "property") << name.toStdString() << "." << member.toStdString();
      const QString expected_type = meta_type_for(row->second.type);
      if (row->second.type == "record") {
        EXPECT_TRUE(property.metaType().flags() & QMetaType::IsGadget) << member.toStdString();
      } else {
        EXPECT_EQ(QString::fromUtf8(property.typeName()), expected_type)
            << name.toStdString() << "." << member.toStdString();
      }
      EXPECT_TRUE(matches_initial(property.read(global), row->second.type, row->second.initial))
          << name.toStdString() << "." << member.toStdString() << " starts as "
          << property.read(global).toString().toStdString() << ", not " << row->second.initial.toStdString();
    }
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
      const QMetaMethod method = meta->method(i);
      if (method.methodType() != QMetaMethod::Method) continue;
      const QString member = QString::fromUtf8(method.name());
      members.insert(member);
      const auto row = names.find({name, member});
      if (row == names.end()) {
        ADD_FAILURE() << "no registry row for " << name.toStdString() << "::" << member.toStdString();
        continue;
      }
      EXPECT_TRUE(row->second.kind == "callback" || row->second.kind == "function")
          << name.toStdString() << "." << member.toStdString() << " is a " << row->second.kind.toStdString();
    }
    for (const auto& [key, row] : names) {
      if (key.first != name || row.kind == "field") continue;
      EXPECT_TRUE(members.contains(key.second))
          << name.toStdString() << "." << key.second.toStdString() << " is in the registry but not built";
    }
  }
  for (const auto& [key, row] : names) {
    if (key.first == "LibraryNavState") continue;  // declared in QML; checked by the QML tests
    if (row.kind == "field") continue;            // record fields: checked below
    EXPECT_TRUE(checked_globals.contains(key.first)) << "unknown global " << key.first.toStdString();
  }
}

TEST_F(NamesRegistry, PaletteFieldsMatchTheDefaultTheme) {
  const ThemePalette palette = palette_for_theme(0);
  const QMetaObject& meta = ThemePalette::staticMetaObject;
  std::set<QString> fields;
  for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
    const QMetaProperty property = meta.property(i);
    const QString field = "palette." + QString::fromUtf8(property.name());
    fields.insert(field);
    const auto row = names.find({"ThemeState", field});
    if (row == names.end()) {
      ADD_FAILURE() << "no registry row for " << field.toStdString();
      continue;
    }
    const QVariant value = property.readOnGadget(&palette);
    if (row->second.type == "FontSpec") {
      EXPECT_EQ(QString::fromUtf8(property.typeName()), "morvane::ui::FontSpec");
      continue;
    }
    EXPECT_EQ(QString::fromUtf8(property.typeName()), meta_type_for(row->second.type)) << field.toStdString();
    if (row->second.type == "color") {
      const QString hex = row->second.initial.mid(1);
      const QColor expected(int(hex.mid(0, 2).toUInt(nullptr, 16)), int(hex.mid(2, 2).toUInt(nullptr, 16)),
                            int(hex.mid(4, 2).toUInt(nullptr, 16)), int(hex.mid(6, 2).toUInt(nullptr, 16)));
      EXPECT_EQ(value.value<QColor>(), expected) << field.toStdString();
    } else {
      EXPECT_TRUE(matches_initial(value, row->second.type, row->second.initial)) << field.toStdString();
    }
  }
  for (const auto& [key, row] : names) {
    if (key.first == "ThemeState" && row.kind == "field") {
      EXPECT_TRUE(fields.contains(key.second)) << key.second.toStdString() << " is in the registry but not built";
    }
  }
}

TEST_F(NamesRegistry, RecordFieldsMatchTheirRows) {
  const struct {
    QString name;
    const QMetaObject* meta;
    QVariant value;  // a default record
  } records[] = {
      {"FontSpec", &FontSpec::staticMetaObject, QVariant::fromValue(FontSpec{})},
      {"SequenceData", &SequenceData::staticMetaObject, QVariant::fromValue(SequenceData{})},
      {"TrackRow", &TrackRow::staticMetaObject, QVariant::fromValue(TrackRow{})},
      {"ClipRow", &ClipRow::staticMetaObject, QVariant::fromValue(ClipRow{})},
      {"KeyframeRow", &KeyframeRow::staticMetaObject, QVariant::fromValue(KeyframeRow{})},
      {"MarkerRow", &MarkerRow::staticMetaObject, QVariant::fromValue(MarkerRow{})},
      {"MediaItemRow", &MediaItemRow::staticMetaObject, QVariant::fromValue(MediaItemRow{})},
      {"IdLabelRow", &IdLabelRow::staticMetaObject, QVariant::fromValue(IdLabelRow{})},
      {"StripTileRow", &StripTileRow::staticMetaObject, QVariant::fromValue(StripTileRow{})},
      {"ClipLookup", &ClipLookup::staticMetaObject, QVariant::fromValue(ClipLookup{})},
  };
  for (const auto& record : records) {
    std::set<QString> fields;
    for (int i = record.meta->propertyOffset(); i < record.meta->propertyCount(); ++i) {
      const QMetaProperty property = record.meta->property(i);
      const QString field = QString::fromUtf8(property.name());
      fields.insert(field);
      const auto row = names.find({record.name, field});
      if (row == names.end()) {
        ADD_FAILURE() << "no registry row for " << record.name.toStdString() << "." << field.toStdString();
        continue;
      }
      EXPECT_EQ(QString::fromUtf8(property.typeName()), meta_type_for(row->second.type))
          << record.name.toStdString() << "." << field.toStdString();
      const QVariant value = property.readOnGadget(record.value.constData());
      if (row->second.type == "color") {
        EXPECT_EQ(value.value<QColor>().name(QColor::HexArgb), row->second.initial.isEmpty() ? QColor().name(QColor::HexArgb)
                  : "#" + row->second.initial.mid(7, 2) + row->second.initial.mid(1, 6))
            << record.name.toStdString() << "." << field.toStdString();
      } else {
        EXPECT_TRUE(matches_initial(value, row->second.type, row->second.initial))
            << record.name.toStdString() << "." << field.toStdString();
      }
    }
    for (const auto& [key, row] : names) {
      if (key.first == record.name) {
        EXPECT_TRUE(fields.contains(key.second)) << key.first.toStdString() << "." << key.second.toStdString();
      }
    }
  }
}

}  // namespace
}  // namespace morvane::ui
