#include "ui/globals/members.hpp"

#include <QMetaObject>

#include <string>

#include "core/log.hpp"

namespace morvane::ui {
namespace {

constexpr std::string_view kLogTarget = "morvane_ui::globals::members";

}  // namespace

const CallbackHandlers* CallbackHandlers::of(const QObject& global) {
  return global.findChild<CallbackHandlers*>(QString(), Qt::FindDirectChildrenOnly);
}

QStringList CallbackHandlers::names() const {
  QStringList out;
  out.reserve(static_cast<qsizetype>(entries_.size()));
  for (const Row& row : entries_) out.append(QString::fromLatin1(row.name));
  return out;
}

std::optional<bool> CallbackHandlers::has_handler(std::string_view callback) const {
  for (const Row& row : entries_) {
    if (row.name == callback) return row.installed(row.handler);
  }
  return std::nullopt;
}

void warn_missing_handler(const QObject& global, const char* callback) {
  const std::string name = QString::fromLatin1(global.metaObject()->className()).section("::", -1).toStdString();
  log::warn(kLogTarget, "callback raised without a handler; returning the default", log::kv("global", name),
            log::kv("callback", std::string_view(callback)));
}

}  // namespace morvane::ui
