#pragma once
// The template pick dialog over the main window: the templates worker hands
// its `TemplatePickTask` to the UI thread, this launcher opens the media
// dialog, and the dialog's answer finishes the pick (the card goes back to
// "", and unless cancelled the chosen files are applied) and shows the
// card's new state at once.
//
// UI thread only.

#include <memory>

#include "desktop/templates/templates.hpp"
#include "desktop/wiring/dialogs.hpp"
#include "desktop/wiring/main_window.hpp"

namespace morvane::desktop::app {

// Refuses to start ("the main window is closed") once the window is gone.
std::shared_ptr<templates::TemplatePickLauncher> window_template_pick_launcher(std::shared_ptr<DialogProvider> dialogs,
                                                                               WindowRef window);

}  // namespace morvane::desktop::app
