#pragma once
// The assistant panel's plain record (`agent::AssistantState`, written by the
// assistant thread's posted closures) copied into the `AssistantState`
// global the QML reads.
//
// A sync writes only the members that changed since the previous sync:
// start-up and the settings page's save also set `configured`, and the panel
// owns `preview_before_applying`, so a record member that did not move must
// not overwrite what those writers set.

#include <QPointer>

#include <memory>
#include <optional>

#include "desktop/agent/assistant_state.hpp"
#include "desktop/wiring/ui_binding.hpp"
#include "ui/globals/ui_globals.hpp"

namespace morvane::desktop::app {

class AssistantBinding {
 public:
  // On the UI thread, where `globals` lives.
  explicit AssistantBinding(QPointer<ui::UiGlobals> globals);
  ~AssistantBinding();
  AssistantBinding(AssistantBinding&&) noexcept;
  AssistantBinding& operator=(AssistantBinding&&) noexcept;

  // Copies what changed since the previous sync; the first sync copies
  // everything. UI thread only; nothing once the globals are gone.
  void sync(const agent::AssistantState& record);

  struct Copied;

 private:
  QPointer<ui::UiGlobals> globals_;
  std::unique_ptr<Copied> last_;
};

// The poster the assistant thread posts through: after each closure the
// record is synced into the globals; once the globals are gone the sync
// does nothing.
std::shared_ptr<UiPoster> assistant_poster(std::shared_ptr<UiPoster> base,
                                           std::shared_ptr<agent::AssistantState> record,
                                           QPointer<ui::UiGlobals> globals);

}  // namespace morvane::desktop::app
