#pragma once
// CompositorError: the one error type of the GPU compositor. Every fallible
// compositor operation returns it; the compositor itself logs nothing, its
// callers log or show `message()`. Render entry points look for
// `UnsupportedFrameFormat` to fall back to CPU-plane frames.
//
//   return std::unexpected(CompositorError::MalformedFrame{"coded size is 0x0"});

#include <cstdint>
#include <expected>
#include <string>
#include <type_traits>
#include <variant>

#include "core/error.hpp"

namespace morvane::compositor {

class CompositorError {
 public:
  struct NoAdapter { std::string text; };
  struct RequestDevice { std::string text; };
  struct InvalidCanvas { std::uint32_t width = 0; std::uint32_t height = 0; };
  struct UnsupportedFrameFormat { std::string text; };
  struct MalformedFrame { std::string text; };
  struct BufferMap {};

  using Variant =
      std::variant<NoAdapter, RequestDevice, InvalidCanvas, UnsupportedFrameFormat, MalformedFrame, BufferMap>;

  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  CompositorError(T&& payload) : value_(std::forward<T>(payload)) {}  // NOLINT: implicit by design

  const Variant& variant() const { return value_; }
  template <class T>
  bool is() const { return std::holds_alternative<T>(value_); }
  template <class T>
  const T* get_if() const { return std::get_if<T>(&value_); }

  std::string message() const;

 private:
  Variant value_;
};

template <class T>
using CompositorResult = std::expected<T, CompositorError>;

}  // namespace morvane::compositor
