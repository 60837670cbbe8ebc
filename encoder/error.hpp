#pragma once
// EncodeError: the error of the export encoder. Each variant carries one
// message; the display puts the variant's fixed prefix before it. Platform
// failures carry FFmpeg's text for the error code.

#include <cstdint>
#include <string>

namespace morvane::encoder {

class EncodeError {
 public:
  enum class Kind : std::uint8_t { Start, Encode, Unsupported };

  static EncodeError start(std::string text) { return {Kind::Start, std::move(text)}; }
  static EncodeError encode(std::string text) { return {Kind::Encode, std::move(text)}; }
  static EncodeError unsupported(std::string text) { return {Kind::Unsupported, std::move(text)}; }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }

  // "failed to start encoder: …", "encode failed: …" or "unsupported: …".
  std::string message() const;

  friend bool operator==(const EncodeError&, const EncodeError&) = default;

 private:
  EncodeError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
};

}  // namespace morvane::encoder
