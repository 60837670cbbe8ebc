#pragma once
// EncodeError: the error of the export encoder. Each variant carries one
// message; the display puts the variant's fixed prefix before it. Platform
// failures carry FFmpeg's text for the error code.

#include <cstdint>
#include <string>
#include <variant>

#include "core/error_variant.hpp"

namespace morvane::encoder {

struct EncodeErrorCases {
  // The cases in their order.
  enum class Kind : std::uint8_t { Start, Encode, Unsupported };

  struct Start { std::string text; };
  struct Encode { std::string text; };
  struct Unsupported { std::string text; };

  using Variant = std::variant<Start, Encode, Unsupported>;
};

class EncodeError : public ErrorVariant<EncodeError, EncodeErrorCases> {
 public:
  using ErrorVariant::ErrorVariant;

  static EncodeError start(std::string text) { return Start{std::move(text)}; }
  static EncodeError encode(std::string text) { return Encode{std::move(text)}; }
  static EncodeError unsupported(std::string text) { return Unsupported{std::move(text)}; }

  // "failed to start encoder: …", "encode failed: …" or "unsupported: …".
  std::string message() const;
};

}  // namespace morvane::encoder
