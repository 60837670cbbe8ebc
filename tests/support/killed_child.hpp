#pragma once
// Forked children for tests of what a killed process leaves behind.
//
// `kill_at_pause` runs `work` in a forked child; when the work calls the
// `pause` it is given, the parent learns of it and kills the child with
// SIGKILL right there, then reaps it. `LiveChild` is a process that stays
// alive (blocked) until the object is destroyed.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

namespace morvane::testing {

// The pid of the killed (and reaped) child, or -1 when the work never paused.
inline pid_t kill_at_pause(const std::function<void(const std::function<void()>& pause)>& work) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    ::close(ready[0]);
    const int out = ready[1];
    work([out] {
      const char byte = 1;
      (void)!::write(out, &byte, 1);
      while (true) ::pause();
    });
    ::_exit(0);  // never paused
  }
  ::close(ready[1]);
  char byte = 0;
  const bool paused = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  if (paused) ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  return paused ? child : -1;
}

class LiveChild {
 public:
  LiveChild() {
    pid_ = ::fork();
    if (pid_ == 0) {
      while (true) ::pause();
    }
  }
  ~LiveChild() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  LiveChild(const LiveChild&) = delete;
  LiveChild& operator=(const LiveChild&) = delete;

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

}  // namespace morvane::testing
