#include "ui/globals/appliers.hpp"

#include <algorithm>

namespace morvane::ui {

float export_progress(int frames_done, int frames_total) {
  if (frames_total <= 0) return 0.0F;
  const double ratio = static_cast<double>(std::max(frames_done, 0)) / frames_total;
  return static_cast<float>(std::min(1.0, ratio));
}

void apply_export_report(ExportState& state, const ExportReport& report) {
  state.set_exporting(report.exporting);
  state.set_frames_done(report.frames_done);
  state.set_frames_total(report.frames_total);
  state.set_progress(export_progress(report.frames_done, report.frames_total));
  state.set_finished(report.finished);
  state.set_failed(report.failed);
  state.set_message(report.message);
}

QString cut_approval_detail(const QString& detail) {
  int characters = 0;
  for (qsizetype i = 0; i < detail.size(); ++i) {
    if (characters == kApprovalDetailLimit) return detail.left(i) + QChar(0x2026);
    if (detail[i].isHighSurrogate() && i + 1 < detail.size() && detail[i + 1].isLowSurrogate()) ++i;
    ++characters;
  }
  return detail;
}

void show_approval(AssistantState& state, const QString& request_id, const QString& question,
                   const QString& detail) {
  state.set_approval_request_id(request_id);
  state.set_approval_question(question);
  state.set_approval_detail(cut_approval_detail(detail));
  state.set_approval_pending(true);
}

void clear_approval(AssistantState& state, const QString& request_id) {
  if (state.approval_request_id() != request_id) return;
  state.set_approval_pending(false);
  state.set_approval_question(QString());
  state.set_approval_detail(QString());
  state.set_approval_request_id(QString());
}

}  // namespace morvane::ui
