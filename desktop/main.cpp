// Morvane's entry point: the start-up sequence runs the whole program.

#include "desktop/wiring/startup.hpp"

int main() { return morvane::desktop::app::run_application({}); }
