#pragma once
// The two error types of the media layer: DecodeError for everything that
// reads media (video, audio, still and animated images, Lottie) and
// EncodeError for the export encoder. Each carries one message text; its
// display puts a fixed prefix naming the failed step before the message.
//
// Where a failure comes from the media library, the message is the library's
// own text for the error code (`media_library_error_text`).

#include <cstdint>
#include <string>

namespace morvane::decoder {

struct DecodeError {
  enum class Kind : std::uint8_t { Open, Io, Decode, Seek, Unsupported };

  Kind kind = Kind::Decode;
  std::string text;

  static DecodeError open(std::string text) { return {Kind::Open, std::move(text)}; }
  static DecodeError io(std::string text) { return {Kind::Io, std::move(text)}; }
  static DecodeError decode(std::string text) { return {Kind::Decode, std::move(text)}; }
  static DecodeError seek(std::string text) { return {Kind::Seek, std::move(text)}; }
  static DecodeError unsupported(std::string text) { return {Kind::Unsupported, std::move(text)}; }

  // "failed to open source: ...", "source i/o error: ...", "decode failed: ...",
  // "seek failed: ...", "unsupported: ...".
  std::string message() const;
  friend bool operator==(const DecodeError&, const DecodeError&) = default;
};

struct EncodeError {
  enum class Kind : std::uint8_t { Start, Encode, Unsupported };

  Kind kind = Kind::Encode;
  std::string text;

  static EncodeError start(std::string text) { return {Kind::Start, std::move(text)}; }
  static EncodeError encode(std::string text) { return {Kind::Encode, std::move(text)}; }
  static EncodeError unsupported(std::string text) { return {Kind::Unsupported, std::move(text)}; }

  // "failed to start encoder: ...", "encode failed: ...", "unsupported: ...".
  std::string message() const;
  friend bool operator==(const EncodeError&, const EncodeError&) = default;
};

// The media library's text for one of its error codes (a negative AVERROR).
std::string media_library_error_text(int code);

}  // namespace morvane::decoder
