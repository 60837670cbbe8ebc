#include "desktop/wiring/assistant_binding.hpp"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "desktop/wiring/bind_states.hpp"

namespace morvane::desktop::app {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

QStringList texts(const std::vector<std::string>& values) {
  QStringList list;
  list.reserve(static_cast<qsizetype>(values.size()));
  for (const auto& value : values) list.append(text(value));
  return list;
}

QString request_id_text(std::uint64_t id) { return id == 0 ? QString() : QString::number(id); }

bool same_row(const agent::TranscriptRow& a, const agent::TranscriptRow& b) {
  return a.kind == b.kind && a.text == b.text && a.image == b.image && a.aspect == b.aspect;
}

bool same_rows(const std::vector<agent::TranscriptRow>& a, const std::vector<agent::TranscriptRow>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), same_row);
}

std::vector<agent::TranscriptRow> rows_of(const agent::TranscriptModel* model) {
  std::vector<agent::TranscriptRow> rows;
  if (!model) return rows;
  rows.reserve(model->row_count());
  for (std::size_t i = 0; i < model->row_count(); ++i) rows.push_back(model->row(i));
  return rows;
}

// One transcript row as the QML reads it: kind, text, the picture of an
// image row (a null image otherwise) and its width-to-height ratio.
QVariantMap row_value(const agent::TranscriptRow& row) {
  QVariantMap value;
  value.insert(QStringLiteral("kind"), text(row.kind));
  value.insert(QStringLiteral("text"), text(row.text));
  value.insert(QStringLiteral("image"), ui::to_qimage(row.image));
  value.insert(QStringLiteral("image_aspect"), static_cast<double>(row.aspect));
  return value;
}

QVariantList rows_value(const std::vector<agent::TranscriptRow>& rows) {
  QVariantList list;
  list.reserve(static_cast<qsizetype>(rows.size()));
  for (const auto& row : rows) list.append(row_value(row));
  return list;
}

}  // namespace

// The record's values as last copied; a fresh record's values count as
// copied, since start-up gave the globals their first values.
struct AssistantBinding::Copied {
  // Every member but the transcript model, which the thread extends in
  // place: its rows are kept apart.
  agent::AssistantState fields;
  std::vector<agent::TranscriptRow> transcript = rows_of(fields.transcript.get());
};

AssistantBinding::AssistantBinding(QPointer<ui::UiGlobals> globals)
    : globals_(std::move(globals)), last_(std::make_unique<Copied>()) {}
AssistantBinding::~AssistantBinding() = default;
AssistantBinding::AssistantBinding(AssistantBinding&&) noexcept = default;
AssistantBinding& AssistantBinding::operator=(AssistantBinding&&) noexcept = default;

void AssistantBinding::sync(const agent::AssistantState& record) {
  if (!globals_) return;
  ui::AssistantState& global = globals_->assistant();
  Copied& last = *last_;

  // Writes `value` to the global when it moved since the last copy.
  const auto copy = [](auto& kept, const auto& value, auto&& write) {
    if (kept == value) return;
    kept = value;
    write(value);
  };

  copy(last.fields.provider_configured, record.provider_configured, [&](bool v) { global.set_configured(v); });
  copy(last.fields.settings_path_text, record.settings_path_text,
       [&](const std::string& v) { global.set_settings_path(text(v)); });
  copy(last.fields.running, record.running, [&](bool v) { global.set_running(v); });
  copy(last.fields.rules_truncated, record.rules_truncated, [&](bool v) { global.set_rules_truncated(v); });
  copy(last.fields.plan_lines, record.plan_lines,
       [&](const std::vector<std::string>& v) { global.set_planned_edits(texts(v)); });
  copy(last.fields.plan_visible, record.plan_visible, [&](bool v) { global.set_plan_pending(v); });
  copy(last.fields.plan_applied, record.plan_applied, [&](bool v) { global.set_plan_applied(v); });
  copy(last.fields.chat_labels, record.chat_labels,
       [&](const std::vector<std::string>& v) { global.set_chat_labels(texts(v)); });
  copy(last.fields.chat_ids, record.chat_ids,
       [&](const std::vector<std::string>& v) { global.set_chat_ids(texts(v)); });
  copy(last.fields.selected_chat_label, record.selected_chat_label,
       [&](const std::string& v) { global.set_current_chat(text(v)); });

  std::vector<agent::TranscriptRow> rows = rows_of(record.transcript.get());
  if (!same_rows(last.transcript, rows)) {
    global.set_transcript(rows_value(rows));
    last.transcript = std::move(rows);
  }

  // The card's texts and id before the flag that shows it, so the card never
  // shows with the previous request's id.
  copy(last.fields.approval_title, record.approval_title,
       [&](const std::string& v) { global.set_approval_question(text(v)); });
  copy(last.fields.approval_body, record.approval_body,
       [&](const std::string& v) { global.set_approval_detail(text(v)); });
  copy(last.fields.approval_request_id, record.approval_request_id,
       [&](std::uint64_t v) { global.set_approval_request_id(request_id_text(v)); });
  copy(last.fields.approval_visible, record.approval_visible, [&](bool v) { global.set_approval_pending(v); });
}

std::shared_ptr<UiPoster> assistant_poster(std::shared_ptr<UiPoster> base,
                                           std::shared_ptr<agent::AssistantState> record,
                                           QPointer<ui::UiGlobals> globals) {
  auto binding = std::make_shared<AssistantBinding>(std::move(globals));
  // Weak: the poster must not keep the panel's record alive.
  std::weak_ptr<agent::AssistantState> weak = record;
  return std::make_shared<SyncingPoster>(std::move(base), [binding = std::move(binding), weak = std::move(weak)] {
    if (auto kept = weak.lock()) binding->sync(*kept);
  });
}

}  // namespace morvane::desktop::app
