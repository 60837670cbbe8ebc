#pragma once
// Failures are values. Every library has error types whose variants each carry
// one message text; operations return std::expected<T, ThatError>. An error
// type exposes `message()`, which is the only form in which it is shown.

#include <concepts>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace morvane {

template <class E>
concept ErrorValue = requires(const E& e) {
  { e.message() } -> std::convertible_to<std::string>;
};

// The result of an operation that has no value of its own.
template <class E>
using Status = std::expected<void, E>;

}  // namespace morvane

template <morvane::ErrorValue E>
struct fmt::formatter<E> : fmt::formatter<std::string_view> {
  auto format(const E& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(std::string(e.message()), ctx);
  }
};

// MORVANE_TRY(expr): evaluates an expected; on failure returns its error from
// the enclosing function (converted to that function's error type), otherwise
// yields the value. MORVANE_TRY_VOID does the same for expected<void, E>.
#define MORVANE_TRY(expr)                                          \
  ({                                                               \
    auto&& morvane_try_result_ = (expr);                           \
    if (!morvane_try_result_)                                      \
      return ::std::unexpected(std::move(morvane_try_result_).error()); \
    std::move(*morvane_try_result_);                               \
  })

#define MORVANE_TRY_VOID(expr)                                     \
  do {                                                             \
    auto&& morvane_try_result_ = (expr);                           \
    if (!morvane_try_result_)                                      \
      return ::std::unexpected(std::move(morvane_try_result_).error()); \
  } while (false)
