#pragma once
// The window's own controls: the title bar's minimise, maximise/restore and
// drag handlers on `WindowChrome`, the context-aware close that the title
// bar's close button and the system's close request both go through, and
// the window chrome: a frameless window keeps an 8-pixel resize band along
// its top edge (the side and bottom edges are the window manager's).
//
// Everything runs on the UI thread; a handler called on another thread, or
// after the window is gone, does nothing.

#include <QPoint>
#include <QRect>

#include <expected>
#include <functional>
#include <string>

#include "core/ui_poster.hpp"
#include "desktop/preview_worker/handle.hpp"
#include "desktop/wiring/main_window.hpp"

namespace morvane::desktop::app {

inline constexpr int kTopResizeBand = 8;

enum class TopBandHit { Client, Top, TopLeft, TopRight };

// Where a pointer (global coordinates) falls in the window's rectangle:
// within `band` pixels of the top edge it is the top band, diagonal within
// `band` pixels of either top corner; elsewhere (outside the window too) it
// belongs to the UI.
TopBandHit top_band_hit(QPoint pointer, QRect window, int band = kTopResizeBand) noexcept;

// Installs minimize, toggle_maximized, set_maximized and start_drag, in
// that order.
void install_window_controls(const WindowRef& ref);

// Posts the chrome set-up (the top resize band) to the event loop; it runs
// once the loop has started. "failed to apply window chrome: " + the event
// loop's text when the post is refused.
std::expected<void, std::string> post_window_chrome_setup(UiPoster& poster, const WindowRef& ref);
void apply_window_chrome(const WindowRef& ref);

// Rebuilds the launch screen's draft list; the session code provides it.
using DraftRefresh = std::function<void()>;

// From the launch screen: quits the event loop (status 0). From the editor:
// sends `SaveProject` without a destination, refreshes the drafts and shows
// the launch screen. A failed send is ignored.
void request_close(const WindowRef& ref, preview_worker::PreviewWorkerHandle& preview, const DraftRefresh& refresh);

// The close path to its end: from the editor the save and the launch screen,
// then the quit; from the launch screen the quit. What SIGTERM and SIGINT run.
void request_quit(const WindowRef& ref, preview_worker::PreviewWorkerHandle& preview, const DraftRefresh& refresh);

// `WindowChrome.close` and the system close request both run `request_close`;
// the system request never hides the window itself.
void install_close_handlers(const WindowRef& ref, preview_worker::PreviewWorkerHandle preview, DraftRefresh refresh);

}  // namespace morvane::desktop::app
