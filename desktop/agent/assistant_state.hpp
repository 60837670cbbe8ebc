#pragma once
// The assistant panel's UI record and the handle through which the agent
// worker reaches it.
//
// `AssistantState` is created, written and read on the UI thread only. The
// worker holds an `AssistantUiHandle` (the poster and a weak, thread-bound
// reference) and changes the record only by posting closures, each of which
// upgrades the reference first and does nothing off the UI thread or once
// the panel is gone.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/image.hpp"
#include "core/ui_poster.hpp"

namespace morvane::desktop::agent {

// One row of the transcript list; `image` is empty for text rows.
struct TranscriptRow {
  std::string kind;
  std::string text;
  std::shared_ptr<const RgbaImage> image;
  float aspect = 0.0F;
};

// The transcript list model as the panel sees it.
class TranscriptModel {
 public:
  virtual ~TranscriptModel() = default;
  virtual std::size_t row_count() const = 0;
  virtual const TranscriptRow& row(std::size_t index) const = 0;
};

// The growable list the panel installs; the only model rows are added to.
class GrowableTranscriptModel final : public TranscriptModel {
 public:
  GrowableTranscriptModel() = default;
  explicit GrowableTranscriptModel(std::vector<TranscriptRow> rows) : rows_(std::move(rows)) {}

  std::size_t row_count() const override { return rows_.size(); }
  const TranscriptRow& row(std::size_t index) const override { return rows_.at(index); }
  void append(TranscriptRow row) { rows_.push_back(std::move(row)); }
  void set_row(std::size_t index, TranscriptRow row) { rows_.at(index) = std::move(row); }

 private:
  std::vector<TranscriptRow> rows_;
};

struct AssistantState {
  // Provider set-up card.
  bool provider_configured = false;
  std::string settings_path_text;
  bool running = false;
  bool rules_truncated = false;
  // Planned-edits card.
  std::vector<std::string> plan_lines;
  bool plan_visible = false;
  bool plan_applied = false;
  std::shared_ptr<TranscriptModel> transcript = std::make_shared<GrowableTranscriptModel>();
  // Chat-history selector: parallel lists and the chosen label.
  std::vector<std::string> chat_labels;
  std::vector<std::string> chat_ids;
  std::string selected_chat_label;
  // Approval card.
  std::string approval_title;
  std::string approval_body;
  bool approval_visible = false;
  // The id of the request the card shows; Run and Decline answer this id.
  // 0 while no card shows.
  std::uint64_t approval_request_id = 0;
};

struct AssistantUiHandle {
  std::shared_ptr<UiPoster> poster;
  UiHandle<AssistantState> state;
};

}  // namespace morvane::desktop::agent
