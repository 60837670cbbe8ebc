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
#include <variant>

#include "core/error.hpp"
#include "core/error_variant.hpp"

namespace morvane::compositor {

struct CompositorErrorCases {
  struct NoAdapter { std::string text; };
  struct RequestDevice { std::string text; };
  struct InvalidCanvas { std::uint32_t width = 0; std::uint32_t height = 0; };
  struct UnsupportedFrameFormat { std::string text; };
  struct MalformedFrame { std::string text; };
  struct BufferMap {};

  using Variant =
      std::variant<NoAdapter, RequestDevice, InvalidCanvas, UnsupportedFrameFormat, MalformedFrame, BufferMap>;
};

class CompositorError : public ErrorVariant<CompositorError, CompositorErrorCases> {
 public:
  using ErrorVariant::ErrorVariant;

  std::string message() const;
};

template <class T>
using CompositorResult = std::expected<T, CompositorError>;

}  // namespace morvane::compositor
