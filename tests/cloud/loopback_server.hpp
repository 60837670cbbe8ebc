#pragma once
// An HTTP server on 127.0.0.1 at an ephemeral port for one test, serving on
// its own thread until the object is destroyed. Routes are added through
// `server` before the first request.

#include <cstdlib>
#include <string>
#include <thread>

#include <httplib.h>

namespace morvane::cloud::testing {

class LoopbackServer {
 public:
  LoopbackServer() {
    port_ = server.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) std::abort();
    thread_ = std::thread([this] { server.listen_after_bind(); });
    // A stop before the accept loop runs would be lost.
    while (!server.is_running()) std::this_thread::yield();
  }
  ~LoopbackServer() {
    server.stop();
    thread_.join();
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& path) const { return base() + path; }

  httplib::Server server;

 private:
  int port_ = 0;
  std::thread thread_;
};

}  // namespace morvane::cloud::testing
