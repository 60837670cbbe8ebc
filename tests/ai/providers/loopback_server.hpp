#pragma once
// A scripted HTTP server on 127.0.0.1 (an ephemeral port) for the provider
// tests: each request takes the next scripted reply (the last one repeats),
// and every request is recorded. A reply's body is either whole or a list of
// chunks written one by one; `stall` keeps the connection open without
// sending anything more until the server is destroyed.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace morvane::ai::testing {

struct ScriptedReply {
  int status = 200;
  std::vector<std::string> chunks;  // written one write at a time, chunked
  std::string content_type = "text/event-stream";
  bool stall = false;               // after the chunks, send nothing more
  std::string location;             // a redirect target
};

struct RecordedRequest {
  std::string method;
  std::string path;
  std::string body;
  httplib::Headers headers;
  bool has_header(const std::string& name) const { return headers.find(name) != headers.end(); }
  std::string header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

inline ScriptedReply sse(std::vector<std::string> chunks) {
  ScriptedReply reply;
  reply.chunks = std::move(chunks);
  return reply;
}
inline ScriptedReply status_reply(int status, std::string body) {
  ScriptedReply reply;
  reply.status = status;
  reply.chunks = {std::move(body)};
  reply.content_type = "text/plain";
  return reply;
}
inline ScriptedReply redirect_to(std::string location) {
  ScriptedReply reply = status_reply(307, "");
  reply.location = std::move(location);
  return reply;
}

class LoopbackServer {
 public:
  explicit LoopbackServer(std::vector<ScriptedReply> script = {}) : script_(std::move(script)) {
    server_.set_keep_alive_timeout(1);
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); };
    server_.Get(".*", handler);
    server_.Post(".*", handler);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }

  ~LoopbackServer() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    released_cv_.notify_all();
    server_.stop();
    thread_.join();
  }

  // Ends the stalls of the replies sent so far (their connections close).
  void release_stalls() {
    {
      std::lock_guard lock(mutex_);
      ++stall_generation_;
    }
    released_cv_.notify_all();
  }

  void set_script(std::vector<ScriptedReply> script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
    next_ = 0;
  }

  std::string url(const std::string& path = "") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int port() const { return port_; }

  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve(const httplib::Request& req, httplib::Response& res) {
    ScriptedReply reply;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(RecordedRequest{req.method, req.path, req.body, req.headers});
      if (script_.empty()) {
        reply = status_reply(500, "no script");
      } else {
        reply = script_[std::min(next_, script_.size() - 1)];
        ++next_;
      }
    }
    res.status = reply.status;
    if (!reply.location.empty()) res.set_header("Location", reply.location);
    if (!reply.stall && reply.status != 200) {
      std::string body;
      for (const std::string& c : reply.chunks) body += c;
      res.set_content(body, reply.content_type.c_str());
      return;
    }
    res.set_chunked_content_provider(reply.content_type.c_str(), [this, reply](size_t, httplib::DataSink& sink) {
      for (const std::string& chunk : reply.chunks) {
        if (!sink.write(chunk.data(), chunk.size())) return false;
      }
      if (reply.stall) {
        std::unique_lock lock(mutex_);
        const std::size_t generation = stall_generation_;
        released_cv_.wait(lock, [&] { return released_ || stall_generation_ != generation; });
        return false;
      }
      sink.done();
      return true;
    });
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
  std::size_t stall_generation_ = 0;
  std::vector<ScriptedReply> script_;
  std::size_t next_ = 0;
  std::vector<RecordedRequest> requests_;
};

// "data: {json}\n\n"
inline std::string data_line(const std::string& payload) { return "data: " + payload + "\n\n"; }

}  // namespace morvane::ai::testing
