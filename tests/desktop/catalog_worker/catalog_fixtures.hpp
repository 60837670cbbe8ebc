#pragma once
// Fixtures of the catalogue worker tests: a UI loop run by the test thread, a
// directory source that can lack a cache, and a loopback catalogue service
// that answers with ETags and 304s and serves the listed files.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "desktop/catalog_worker/catalog_worker.hpp"
#include "tests/cloud/loopback_server.hpp"

namespace morvane::desktop::catalogs::testing {

// Closures posted from any thread, run by the test thread (the UI thread)
// when it pumps. `refuse` makes every post fail, as an ended loop does.
class TestUiLoop final : public UiPoster {
 public:
  std::expected<void, EventLoopError> post(UiClosure closure) override {
    std::lock_guard lock(mutex_);
    // Counted once refused or queued, so a test that waits for the count
    // sees the decision already made.
    if (refuse) {
      ++posts;
      return std::unexpected(EventLoopError{"event loop has ended"});
    }
    queue_.push_back(std::move(closure));
    ++posts;
    ready_.notify_all();
    return {};
  }
  bool on_ui_thread() const override { return std::this_thread::get_id() == ui_thread_; }

  // Runs every queued closure; `after_each` sees the state after each one.
  std::size_t run_pending() {
    std::size_t ran = 0;
    for (;;) {
      UiClosure next;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return ran;
        next = std::move(queue_.front());
        queue_.pop_front();
      }
      next();
      ++ran;
      if (after_each) after_each();
    }
  }

  // Pumps until `done` holds; fails the test after a generous bound so a
  // broken worker cannot hang the run.
  bool pump_until(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      run_pending();
      if (done()) return true;
      std::unique_lock lock(mutex_);
      if (std::chrono::steady_clock::now() > give_up) {
        ADD_FAILURE() << "the UI loop waited too long";
        return false;
      }
      ready_.wait_for(lock, std::chrono::milliseconds(20), [&] { return !queue_.empty(); });
    }
  }

  std::atomic<bool> refuse{false};
  std::atomic<int> posts{0};  // attempts, refused ones included
  std::function<void()> after_each;

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<UiClosure> queue_;
  std::thread::id ui_thread_ = std::this_thread::get_id();
};

// A directory source whose caches the test places; a missing id has no disk
// path. Counts the read views taken.
class StubDirectories final : public CacheDirectorySource {
 public:
  std::map<storage::CacheId, std::filesystem::path> paths;

  std::unique_ptr<CacheDirectoryView> read() const override {
    struct View final : CacheDirectoryView {
      std::map<storage::CacheId, std::filesystem::path> paths;
      std::optional<std::filesystem::path> disk_cache_path(storage::CacheId id) const override {
        const auto it = paths.find(id);
        if (it == paths.end()) return std::nullopt;
        return it->second;
      }
    };
    auto view = std::make_unique<View>();
    view->paths = paths;
    return view;
  }
};

struct CatalogItem {
  std::string id;
  std::string name;
  std::string file_url;
  std::string checksum;
};

inline std::string catalog_json(const std::vector<CatalogItem>& items, std::string_view kind) {
  std::string out = R"({"entries":[)";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ",";
    out += fmt::format(R"({{"id":"{}","kind":"{}","name":"{}","file_url":"{}","checksum_sha256":"{}"}})",
                       items[i].id, kind, items[i].name, items[i].file_url, items[i].checksum);
  }
  return out + "]}";
}

// The catalogue service: one catalogue path answered as scripted (ETag "v1";
// a matching If-None-Match gets 304), and files under "/files/".
class CatalogService {
 public:
  explicit CatalogService(std::string catalog_path) {
    server.server.Get(catalog_path, [this](const httplib::Request& req, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      ++catalog_requests_;
      if (held_) released_.wait(lock, [&] { return !held_; });
      if (status_ != 200) {
        res.status = status_;
        res.set_content("unavailable", "text/plain");
        return;
      }
      if (req.get_header_value("If-None-Match") == etag_) {
        ++not_modified_;
        res.status = 304;
        return;
      }
      res.set_header("ETag", etag_);
      res.set_content(body_, "application/json");
    });
    server.server.Get(R"(/files/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      const std::string name = req.matches[1];
      ++downloads_[name];
      const auto it = files_.find(name);
      if (it == files_.end()) {
        res.status = 404;
        return;
      }
      res.set_content(it->second, "application/octet-stream");
    });
  }

  std::string base() const { return server.base(); }
  std::string file_url(const std::string& name) const { return server.url("/files/" + name); }

  // A new catalogue body gets a new ETag.
  void set_catalog(std::string body) {
    std::lock_guard lock(mutex_);
    body_ = std::move(body);
    etag_ = fmt::format("\"v{}\"", ++version_);
    status_ = 200;
  }
  void fail_with(int status) {
    std::lock_guard lock(mutex_);
    status_ = status;
  }
  void set_file(const std::string& name, std::string bytes) {
    std::lock_guard lock(mutex_);
    files_[name] = std::move(bytes);
  }
  void drop_file(const std::string& name) {
    std::lock_guard lock(mutex_);
    files_.erase(name);
  }
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    released_.notify_all();
  }

  int catalog_requests() const {
    std::lock_guard lock(mutex_);
    return catalog_requests_;
  }
  int not_modified() const {
    std::lock_guard lock(mutex_);
    return not_modified_;
  }
  int downloads(const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto it = downloads_.find(name);
    return it == downloads_.end() ? 0 : it->second;
  }
  int total_downloads() const {
    std::lock_guard lock(mutex_);
    int total = 0;
    for (const auto& [name, count] : downloads_) total += count;
    return total;
  }

  ~CatalogService() { release(); }

 private:
  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::string body_ = R"({"entries":[]})";
  std::string etag_ = "\"v0\"";
  int version_ = 0;
  int status_ = 200;
  bool held_ = false;
  int catalog_requests_ = 0;
  int not_modified_ = 0;
  std::map<std::string, int> downloads_;
  std::map<std::string, std::string> files_;

 public:
  // Last, so it stops before the state its handlers use is destroyed.
  cloud::testing::LoopbackServer server;
};

// Drops the worker's sender and waits for its thread to end.
template <class Request>
void close_and_join(CatalogWorkerHandle<Request>& handle) {
  { auto dropped = std::move(handle.sender); }
  if (handle.thread.joinable()) handle.thread.join();
}

}  // namespace morvane::desktop::catalogs::testing
