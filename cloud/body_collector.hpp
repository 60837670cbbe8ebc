#pragma once
// Collects an answer's body for the cloud clients: a success body up to a
// limit (beyond it the transfer stops and `too_big` tells), an error body up
// to the 1 KiB its message can show (`error_body_complete` once that much
// arrived). A raised cancel flag stops the transfer (`cancelled` tells).
// Used on the transferring thread only.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cloud/http.hpp"

namespace morvane::cloud {

class BodyCollector final : public ResponseHandler {
 public:
  static constexpr std::size_t kept_error_bytes = 1024;

  explicit BodyCollector(std::size_t limit, const std::atomic<bool>* cancel = nullptr)
      : limit_(limit), cancel_(cancel) {}

  bool on_head(const HttpHead& head) override {
    status_ = head.status;
    return true;
  }
  bool on_body(std::string_view bytes) override {
    if (status_ >= 400) {
      body_.append(bytes.substr(0, kept_error_bytes - std::min(kept_error_bytes, body_.size())));
      if (body_.size() >= kept_error_bytes) {
        error_body_complete_ = true;
        return false;
      }
      return true;
    }
    if (bytes.size() > limit_ - body_.size()) {
      too_big_ = true;
      return false;
    }
    body_.append(bytes);
    return true;
  }

  bool keep_going() override {
    if (cancel_ != nullptr && cancel_->load(std::memory_order_relaxed)) cancelled_ = true;
    return !cancelled_;
  }

  std::string& body() { return body_; }
  bool too_big() const { return too_big_; }
  bool cancelled() const { return cancelled_; }
  bool error_body_complete() const { return error_body_complete_; }

 private:
  std::size_t limit_;
  const std::atomic<bool>* cancel_;
  bool cancelled_ = false;
  std::uint16_t status_ = 0;
  std::string body_;
  bool too_big_ = false;
  bool error_body_complete_ = false;
};

}  // namespace morvane::cloud
