#pragma once
// Writers that update a global from one worker report, in the order the
// bindings expect.

#include <QString>

#include "ui/globals/globals.hpp"

namespace morvane::ui {

// What the export job reports: running, done or ended with an error.
struct ExportReport {
  QString message;
  int frames_done = 0;
  int frames_total = 0;
  bool exporting = false;
  bool finished = false;
  bool failed = false;
};

// min(1, done / total); 0 while the total is not positive.
float export_progress(int frames_done, int frames_total);

// Sets exporting, frames_done, frames_total, progress, finished, failed and
// message, in that order.
void apply_export_report(ExportState& state, const ExportReport& report);

// The most characters of an approval detail shown; longer details are cut
// there and end in "…".
inline constexpr int kApprovalDetailLimit = 2000;

// `detail` cut to the limit (counting characters, never splitting one).
QString cut_approval_detail(const QString& detail);

// Shows the approval prompt of request `request_id`.
void show_approval(AssistantState& state, const QString& request_id, const QString& question,
                   const QString& detail);

// Hides the prompt of `request_id`; a request that is no longer shown is ignored.
void clear_approval(AssistantState& state, const QString& request_id);

}  // namespace morvane::ui
