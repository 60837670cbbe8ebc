// Morvane's entry point: the start-up sequence runs the whole program. Once
// it has returned every thread of ours is joined and no GPU context is left;
// the GPU displays are then terminated, which ends the driver's own threads
// (some carry the name of the worker that opened the display) before exit.

#include <cstdio>
#include <cstdlib>

#include "compositor/gpu.hpp"
#include "desktop/wiring/startup.hpp"

namespace {

bool set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Qt aborts with a long platform-plugin message when it finds no display;
// a named platform (such as QT_QPA_PLATFORM=offscreen) needs no session.
bool has_window_system() { return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY"); }

}  // namespace

int main() {
  if (!has_window_system()) {
    std::fputs("Error: Morvane needs a desktop session, but neither DISPLAY nor WAYLAND_DISPLAY is set\n", stderr);
    return 1;
  }
  const int status = morvane::desktop::app::run_application({});
  morvane::compositor::terminate_gpu_displays();
  return status;
}
