#pragma once
// The media layer's error types and its streaming audio interface, as the
// render library uses them. The media decoding library will own these; until
// it is part of the build they live here with the same names, variants and
// display texts, and this header then becomes using-declarations of the
// decoder's own types.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace morvane::render {

// The error of every media reader. Each variant carries one message; the
// display puts a fixed prefix before it.
class DecodeError {
 public:
  struct Open { std::string message; };         // "failed to open source: {}"
  struct Io { std::string message; };           // "source i/o error: {}"
  struct Decode { std::string message; };       // "decode failed: {}"
  struct Seek { std::string message; };         // "seek failed: {}"
  struct Unsupported { std::string message; };  // "unsupported: {}"
  using Variant = std::variant<Open, Io, Decode, Seek, Unsupported>;

  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  DecodeError(T&& payload) : value_(std::forward<T>(payload)) {}  // NOLINT: implicit by design

  const Variant& variant() const { return value_; }
  template <class T>
  bool is() const { return std::holds_alternative<T>(value_); }
  std::string message() const;

 private:
  Variant value_;
};

// The error of the export encoder.
class EncodeError {
 public:
  struct Start { std::string message; };        // "failed to start encoder: {}"
  struct Encode { std::string message; };       // "encode failed: {}"
  struct Unsupported { std::string message; };  // "unsupported: {}"
  using Variant = std::variant<Start, Encode, Unsupported>;

  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  EncodeError(T&& payload) : value_(std::forward<T>(payload)) {}  // NOLINT: implicit by design

  const Variant& variant() const { return value_; }
  template <class T>
  bool is() const { return std::holds_alternative<T>(value_); }
  std::string message() const;

 private:
  Variant value_;
};

// A streaming audio input delivering interleaved 32-bit float samples.
class AudioSource {
 public:
  virtual ~AudioSource() = default;
  // Fills whole sample frames (one sample per channel) into `out`; answers how
  // many. Fewer than fit means the source has ended.
  virtual std::expected<std::uint64_t, DecodeError> read_samples(std::span<float> out) = 0;
  // Repositions to a sample frame; negative frames count as 0.
  virtual std::expected<void, DecodeError> seek(std::int64_t frame) = 0;
  // The sample frame the next read starts at, when the source knows it.
  virtual std::optional<std::uint64_t> position() = 0;
};

}  // namespace morvane::render
