// Morvane's entry point. Start-up installs logging first; the rest of the
// application's start-up sequence grows here.

#include "core/log.hpp"

int main() {
  morvane::log::install_logging();
  morvane::log::info("morvane_desktop::main", "morvane started", morvane::log::kv("version", "0.1.0"));
  return 0;
}
