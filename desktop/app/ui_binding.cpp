#include "desktop/app/ui_binding.hpp"

#include <algorithm>
#include <iterator>
#include <tuple>

#include "core/log.hpp"
#include "ui/bridge/bind_states.hpp"

namespace morvane::desktop::app {

// What was last copied, to skip the costly copies (the sequence, the frame)
// when nothing of theirs changed.
namespace {
struct Seen {
  bool editor_bound = false;
  std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t, bool, bool, bool, bool, std::string, std::string>
      editor;
  const void* frame = nullptr;
  bool sprite_mode = false;
  const void* sprites[3] = {nullptr, nullptr, nullptr};
};
}  // namespace

struct BindingPoster::Binding {
  QPointer<ui::UiGlobals> globals;
  UiRecords records;
  Seen seen;

  void sync();
};

BindingPoster::BindingPoster(ui::UiGlobals& globals, UiRecords records)
    : poster_(globals.root() != nullptr ? globals.root() : &globals),
      binding_(std::make_shared<Binding>(Binding{&globals, std::move(records), {}})) {}

const UiRecords& BindingPoster::records() const { return binding_->records; }

void BindingPoster::sync() { binding_->sync(); }

std::expected<void, EventLoopError> BindingPoster::post(UiClosure closure) {
  // The closure may outlive this poster (queued while the window closes);
  // the copy step then finds the globals gone.
  auto sync_after = [binding = binding_, closure = std::move(closure)]() mutable {
    closure();
    binding->sync();
  };
  return poster_.post(std::move(sync_after));
}

void BindingPoster::Binding::sync() {
  ui::UiGlobals* globals = this->globals.data();
  if (globals == nullptr) return;
  const EditorState& editor = *records.editor;
  auto editor_key = std::make_tuple(editor.projection_epoch, editor.session_epoch, editor.keyframe_commit_epoch,
                                    editor.missing_media_count, editor.can_undo, editor.can_redo,
                                    editor.has_unsaved_changes, editor.has_project_file, editor.project_file_path,
                                    editor.session_error);
  if (!seen.editor_bound || editor_key != seen.editor) {
    ui::bind_editor_state(editor, globals->editor());
    seen.editor = std::move(editor_key);
    seen.editor_bound = true;
  }
  const PreviewState& preview = *records.preview;
  const void* sprites[3] = {preview.sprite_below.get(), preview.sprite_clip.get(), preview.sprite_above.get()};
  if (preview.frame.get() != seen.frame || preview.sprite_mode != seen.sprite_mode ||
      (preview.sprite_mode && !std::equal(std::begin(sprites), std::end(sprites), std::begin(seen.sprites)))) {
    ui::bind_preview_state(preview, globals->preview());
    if (seen.frame == nullptr && preview.frame) {
      log::debug("morvane_desktop::ui_binding", "first preview frame shown", log::kv("width", preview.frame->width),
                 log::kv("height", preview.frame->height));
    }
    seen.frame = preview.frame.get();
    seen.sprite_mode = preview.sprite_mode;
    std::copy(std::begin(sprites), std::end(sprites), std::begin(seen.sprites));
  }
  ui::bind_export_state(*records.export_state, globals->export_state());
}

void GlobalAccountView::mirror() {
  ui::UiGlobals* globals = globals_.data();
  if (globals == nullptr) return;
  ui::AccountState& state = globals->account();
  state.set_state(QString::fromStdString(record_.state));
  state.set_account_label(QString::fromStdString(record_.account_label));
  state.set_provider(QString::fromStdString(record_.provider));
  state.set_credits(record_.credits);
  state.set_credits_known(record_.has_credits);
  state.set_user_code(QString::fromStdString(record_.user_code));
  state.set_message(QString::fromStdString(record_.message));
  state.set_update_available(record_.update_available);
  state.set_latest_version(QString::fromStdString(record_.latest_version));
}

void GlobalAccountView::show_signing_in() { view_.show_signing_in(); mirror(); }
void GlobalAccountView::show_device_code(std::string user_code) { view_.show_device_code(std::move(user_code)); mirror(); }
void GlobalAccountView::clear_device_code() { view_.clear_device_code(); mirror(); }
void GlobalAccountView::show_sign_in_failed(std::string text) { view_.show_sign_in_failed(std::move(text)); mirror(); }
void GlobalAccountView::show_profile(std::string label, std::string provider, std::optional<std::int64_t> balance) {
  view_.show_profile(std::move(label), std::move(provider), balance);
  mirror();
}
void GlobalAccountView::show_account_error(std::string text) { view_.show_account_error(std::move(text)); mirror(); }
void GlobalAccountView::show_signed_out() { view_.show_signed_out(); mirror(); }
void GlobalAccountView::show_update_available(std::string version) {
  view_.show_update_available(std::move(version));
  mirror();
}

}  // namespace morvane::desktop::app
