#pragma once
// QuitSignals: SIGTERM and SIGINT end the program the way closing the window
// does. The handlers only write the signal's number to a pipe, the one safe
// thing a handler can do; a socket notifier on the UI thread reads it there
// and runs the quit. Installed for the run of the event loop: destroying it
// puts the previous actions back, so that a second signal during the
// shut-down ends the program at once.
//
// One at a time per process, created and destroyed on the UI thread.

#include <signal.h>

#include <QSocketNotifier>

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace morvane::desktop::app {

class QuitSignals {
 public:
  // Installs the handlers; the pipe's or the system's error text when it
  // cannot, or "quit signals are already installed".
  static std::expected<std::unique_ptr<QuitSignals>, std::string> install(std::function<void(int signal)> on_signal);
  ~QuitSignals();
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

 private:
  QuitSignals() = default;
  void drain();

  int read_fd_ = -1;
  int write_fd_ = -1;
  struct sigaction previous_term_ {};
  struct sigaction previous_int_ {};
  std::unique_ptr<QSocketNotifier> notifier_;
  std::function<void(int)> on_signal_;
};

}  // namespace morvane::desktop::app
