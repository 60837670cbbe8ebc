#include "desktop/wiring/ui_binding.hpp"

#include <algorithm>
#include <iterator>
#include <tuple>

#include "core/log.hpp"
#include "desktop/wiring/bind_states.hpp"

namespace morvane::desktop::app {

namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::wiring::ui_binding";

}  // namespace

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
      log::debug(kLogTarget, "first preview frame shown", log::kv("width", preview.frame->width),
                 log::kv("height", preview.frame->height));
    }
    seen.frame = preview.frame.get();
    seen.sprite_mode = preview.sprite_mode;
    std::copy(std::begin(sprites), std::end(sprites), std::begin(seen.sprites));
  }
  ui::bind_export_state(*records.export_state, globals->export_state());
}

void bind_account(const account::AccountState& record, ui::AccountState& global) {
  global.set_state(QString::fromStdString(record.state));
  global.set_account_label(QString::fromStdString(record.account_label));
  global.set_provider(QString::fromStdString(record.provider));
  global.set_credits(record.credits);
  global.set_credits_known(record.has_credits);
  global.set_user_code(QString::fromStdString(record.user_code));
  global.set_message(QString::fromStdString(record.message));
  global.set_update_available(record.update_available);
  global.set_latest_version(QString::fromStdString(record.latest_version));
}

}  // namespace morvane::desktop::app
