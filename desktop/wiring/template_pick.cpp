#include "desktop/wiring/template_pick.hpp"

#include <string>
#include <utility>

#include "desktop/wiring/catalog_binding.hpp"

namespace morvane::desktop::app {
namespace {

class WindowTemplatePickLauncher final : public templates::TemplatePickLauncher {
 public:
  WindowTemplatePickLauncher(std::shared_ptr<DialogProvider> dialogs, WindowRef window)
      : dialogs_(std::move(dialogs)), window_(std::move(window)) {}

  std::expected<void, std::string> start(templates::TemplatePickTask task) override {
    if (window_.upgrade() == nullptr) return std::unexpected(std::string("the main window is closed"));
    // The answer comes from the dialog, not from a worker closure, so no
    // poster binds the card's reset: bind it here.
    auto show_card = [window = window_, record = task.window] {
      MainWindow* main = window.upgrade();
      const auto state = record.upgrade();
      if (main != nullptr && state) bind_templates(*state, main->globals().templates());
    };
    return template_media_dialog(*dialogs_, std::move(task), std::move(show_card));
  }

 private:
  std::shared_ptr<DialogProvider> dialogs_;
  WindowRef window_;
};

}  // namespace

std::shared_ptr<templates::TemplatePickLauncher> window_template_pick_launcher(std::shared_ptr<DialogProvider> dialogs,
                                                                               WindowRef window) {
  return std::make_shared<WindowTemplatePickLauncher>(std::move(dialogs), std::move(window));
}

}  // namespace morvane::desktop::app
