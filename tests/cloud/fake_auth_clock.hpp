#pragma once
// A clock for sign-in and session tests: the monotonic time advances only
// when someone sleeps, and the wall clock reads whatever the test sets.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/auth.hpp"

namespace morvane::cloud::testing {

class FakeAuthClock final : public AuthClock {
 public:
  static constexpr std::int64_t default_unix = 1'700'000'000;

  std::chrono::steady_clock::time_point monotonic_now() override {
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(mono_ns_.load()));
  }
  void sleep_for(std::chrono::steady_clock::duration duration) override {
    mono_ns_ += std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
    ++sleeps_;
  }
  std::optional<std::uint64_t> unix_seconds() override {
    const std::int64_t now = unix_.load();
    if (now < 0) return std::nullopt;
    return static_cast<std::uint64_t>(now);
  }

  // Seconds slept so far.
  double elapsed() const { return static_cast<double>(mono_ns_.load()) / 1e9; }
  int sleeps() const { return sleeps_.load(); }
  void set_unix(std::int64_t seconds) { unix_ = seconds; }
  std::uint64_t unix_now() const { return static_cast<std::uint64_t>(unix_.load()); }

 private:
  std::atomic<std::int64_t> mono_ns_{0};
  std::atomic<std::int64_t> unix_{default_unix};
  std::atomic<int> sleeps_{0};
};

// "header.<payload>.signature" with the payload in unpadded base64url.
inline std::string make_jwt(std::string_view payload) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : payload) {
    bits = (bits << 8) | static_cast<unsigned char>(c);
    count += 8;
    while (count >= 6) {
      count -= 6;
      out.push_back(alphabet[(bits >> count) & 0x3F]);
    }
  }
  if (count > 0) out.push_back(alphabet[(bits << (6 - count)) & 0x3F]);
  return "eyJhbGciOiJub25lIn0." + out + ".sig";
}

}  // namespace morvane::cloud::testing
