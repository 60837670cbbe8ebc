// Morvane's entry point: the start-up sequence runs the whole program. Once
// it has returned every thread of ours is joined and no GPU context is left;
// the GPU displays are then terminated, which ends the driver's own threads
// (some carry the name of the worker that opened the display) before exit.

#include "compositor/gpu.hpp"
#include "desktop/wiring/startup.hpp"

int main() {
  const int status = morvane::desktop::app::run_application({});
  morvane::compositor::terminate_gpu_displays();
  return status;
}
