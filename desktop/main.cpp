// Morvane's entry point: the start-up sequence runs the whole program.

#include <cstdio>
#include <cstdlib>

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
  return morvane::desktop::app::run_application({});
}
