#include "desktop/wiring/quit_signals.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace morvane::desktop::app {
namespace {

// The pipe's write end while handlers are installed, else -1.
std::atomic<int> signal_pipe{-1};

void write_signal(int signal) {
  const int saved = errno;
  const int fd = signal_pipe.load();
  if (fd >= 0) {
    const auto byte = static_cast<unsigned char>(signal);
    (void)!::write(fd, &byte, 1);
  }
  errno = saved;
}

std::string system_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

std::expected<std::unique_ptr<QuitSignals>, std::string> QuitSignals::install(
    std::function<void(int signal)> on_signal) {
  if (signal_pipe.load() >= 0) return std::unexpected(std::string("quit signals are already installed"));
  std::unique_ptr<QuitSignals> installed(new QuitSignals());
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return std::unexpected(system_text("signal pipe"));
  installed->read_fd_ = fds[0];
  installed->write_fd_ = fds[1];
  installed->on_signal_ = std::move(on_signal);
  signal_pipe.store(installed->write_fd_);

  struct sigaction action {};
  action.sa_handler = write_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (::sigaction(SIGTERM, &action, &installed->previous_term_) != 0 ||
      ::sigaction(SIGINT, &action, &installed->previous_int_) != 0)
    return std::unexpected(system_text("signal handler"));

  installed->notifier_ = std::make_unique<QSocketNotifier>(installed->read_fd_, QSocketNotifier::Read);
  QObject::connect(installed->notifier_.get(), &QSocketNotifier::activated, [raw = installed.get()] { raw->drain(); });
  return installed;
}

QuitSignals::~QuitSignals() {
  // Installing may have failed halfway; put back only what was replaced.
  if (signal_pipe.load() == write_fd_ && write_fd_ >= 0) {
    ::sigaction(SIGTERM, &previous_term_, nullptr);
    ::sigaction(SIGINT, &previous_int_, nullptr);
    signal_pipe.store(-1);
  }
  notifier_.reset();
  if (read_fd_ >= 0) ::close(read_fd_);
  if (write_fd_ >= 0) ::close(write_fd_);
}

void QuitSignals::drain() {
  unsigned char signals[16];
  for (;;) {
    const ssize_t got = ::read(read_fd_, signals, sizeof signals);
    if (got <= 0) return;
    for (ssize_t i = 0; i < got; ++i) {
      if (on_signal_) on_signal_(signals[i]);
    }
  }
}

}  // namespace morvane::desktop::app
