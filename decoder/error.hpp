#pragma once
// DecodeError: the error of every media reader (video, audio, images and
// Lottie stickers). Each variant carries one message; the display puts the
// variant's fixed prefix before it: "failed to open source: ",
// "source i/o error: ", "decode failed: ", "seek failed: " or "unsupported: ".
// Where a failure comes from the media library, the message is the library's
// own text for the error code.

#include <cstdint>
#include <expected>
#include <string>
#include <variant>

#include "core/error_variant.hpp"

namespace morvane::decoder {

struct DecodeErrorCases {
  // The cases in their order.
  enum class Kind : std::uint8_t { Open, Io, Decode, Seek, Unsupported };

  struct Open { std::string text; };
  struct Io { std::string text; };
  struct Decode { std::string text; };
  struct Seek { std::string text; };
  struct Unsupported { std::string text; };

  using Variant = std::variant<Open, Io, Decode, Seek, Unsupported>;
};

class DecodeError : public ErrorVariant<DecodeError, DecodeErrorCases> {
 public:
  using ErrorVariant::ErrorVariant;

  static DecodeError open(std::string text) { return Open{std::move(text)}; }
  static DecodeError io(std::string text) { return Io{std::move(text)}; }
  static DecodeError decode(std::string text) { return Decode{std::move(text)}; }
  static DecodeError seek(std::string text) { return Seek{std::move(text)}; }
  static DecodeError unsupported(std::string text) { return Unsupported{std::move(text)}; }

  std::string message() const;
};

template <class T>
using DecodeResult = std::expected<T, DecodeError>;

// The media library's text for one of its error codes (a negative AVERROR).
std::string media_library_error_text(int code);

}  // namespace morvane::decoder
