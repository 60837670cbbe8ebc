#pragma once
// Where the workers' plain UI records meet the Qt globals. The workers post
// closures that write the plain records (`EditorState`, `PreviewState`,
// `ExportState`, the account record); `BindingPoster` runs each such closure
// on the UI thread and then copies what changed into the globals, so the
// QML bindings see every update. The account worker's view writes its
// record and the `AccountState` global together.

#include <QPointer>

#include <functional>
#include <memory>

#include "core/ui_poster.hpp"
#include "desktop/account/state.hpp"
#include "desktop/cache_registry/window_caches.hpp"
#include "desktop/preview_worker/ui_records.hpp"
#include "desktop/strips/strip_caches.hpp"
#include "desktop/timeline/editor_state.hpp"
#include "ui/bridge/qt_ui_poster.hpp"
#include "ui/globals/ui_globals.hpp"

namespace morvane::desktop::app {

// The plain records of one main window, made on the UI thread.
struct UiRecords {
  std::shared_ptr<EditorState> editor = std::make_shared<EditorState>();
  std::shared_ptr<PreviewState> preview = std::make_shared<PreviewState>();
  std::shared_ptr<ExportState> export_state = std::make_shared<ExportState>();
  // The three UI caches as the cache registry reaches them (the thumbnails
  // and the UI thread's strip caches); the registry's handle to them dies
  // with these records.
  std::shared_ptr<cache_registry::UiCaches> ui_caches =
      std::make_shared<cache_registry::WindowUiCaches>(editor->thumbnails, strips::ui_strip_caches());
};

class BindingPoster final : public UiPoster {
 public:
  // On the UI thread; `globals` lives there.
  BindingPoster(ui::UiGlobals& globals, UiRecords records);

  std::expected<void, EventLoopError> post(UiClosure closure) override;
  bool on_ui_thread() const override { return poster_.on_ui_thread(); }
  void close() { poster_.close(); }

  // Copies the records into the globals; only what changed since the last
  // copy is written. UI thread only.
  void sync();

  const UiRecords& records() const;

  // Shared with every queued closure, which may outlive the poster.
  struct Binding;

 private:
  ui::QtUiPoster poster_;
  std::shared_ptr<Binding> binding_;
};

// A poster for the workers that write one record of their own: after each
// closure it runs `sync`, which copies that record into its global. The
// sync runs on the UI thread and must do nothing once the globals are gone.
class SyncingPoster final : public UiPoster {
 public:
  SyncingPoster(std::shared_ptr<UiPoster> base, std::function<void()> sync)
      : base_(std::move(base)), sync_(std::make_shared<std::function<void()>>(std::move(sync))) {}

  std::expected<void, EventLoopError> post(UiClosure closure) override {
    return base_->post([sync = sync_, closure = std::move(closure)]() mutable {
      closure();
      (*sync)();
    });
  }
  bool on_ui_thread() const override { return base_->on_ui_thread(); }

 private:
  std::shared_ptr<UiPoster> base_;
  std::shared_ptr<std::function<void()>> sync_;
};

// The account worker's record and the view that writes it; the worker's
// poster mirrors the record into `AccountState` after each update (see
// `bind_account`).
struct AccountRecord {
  account::AccountState state;
  account::AccountStateView view{state};
};

// Copies the account record into its global. UI thread only.
void bind_account(const account::AccountState& record, ui::AccountState& global);

}  // namespace morvane::desktop::app
