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

namespace morvane::decoder {

class DecodeError {
 public:
  enum class Kind : std::uint8_t { Open, Io, Decode, Seek, Unsupported };

  static DecodeError open(std::string text) { return {Kind::Open, std::move(text)}; }
  static DecodeError io(std::string text) { return {Kind::Io, std::move(text)}; }
  static DecodeError decode(std::string text) { return {Kind::Decode, std::move(text)}; }
  static DecodeError seek(std::string text) { return {Kind::Seek, std::move(text)}; }
  static DecodeError unsupported(std::string text) { return {Kind::Unsupported, std::move(text)}; }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }

  std::string message() const {
    switch (kind_) {
      case Kind::Open: return "failed to open source: " + text_;
      case Kind::Io: return "source i/o error: " + text_;
      case Kind::Decode: return "decode failed: " + text_;
      case Kind::Seek: return "seek failed: " + text_;
      case Kind::Unsupported: return "unsupported: " + text_;
    }
    return text_;
  }

  friend bool operator==(const DecodeError&, const DecodeError&) = default;

 private:
  DecodeError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
};

template <class T>
using DecodeResult = std::expected<T, DecodeError>;

// The media library's text for one of its error codes (a negative AVERROR).
std::string media_library_error_text(int code);

}  // namespace morvane::decoder
