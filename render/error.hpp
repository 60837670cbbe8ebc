#pragma once
// RenderError: the one error type of frame rendering and export. It wraps the
// errors of the model, the decoders, the compositor, the encoder and the file
// system that reach rendering, each keeping its own message behind a prefix.
//
//   return std::unexpected(RenderError::Unsupported{"nested transitions"});

#include <expected>
#include <string>
#include <type_traits>
#include <variant>

#include "compositor/error.hpp"
#include "decoder/error.hpp"
#include "encoder/error.hpp"
#include "models/error.hpp"
#include "models/file_ops.hpp"
#include "models/ids.hpp"
#include "models/time.hpp"

namespace morvane::render {

using decoder::DecodeError;
using encoder::EncodeError;
using compositor::CompositorError;

class RenderError {
 public:
  struct Model { models::ModelError error; };      // "model error: {}"
  struct Decode { DecodeError error; };            // "decode error: {}"
  struct Compositor { CompositorError error; };    // "compositor error: {}"
  struct Encode { EncodeError error; };            // "encode error: {}"
  struct Io { models::IoError error; };            // "i/o error: {}"
  struct MediaNotInPool { models::MediaId media; };
  struct NoFrame { models::MediaId media; models::RationalTime at; };
  struct Unsupported { std::string message; };     // "unsupported: {}"
  struct Cancelled {};                             // "export cancelled"

  using Variant =
      std::variant<Model, Decode, Compositor, Encode, Io, MediaNotInPool, NoFrame, Unsupported, Cancelled>;

  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  RenderError(T&& payload) : value_(std::forward<T>(payload)) {}  // NOLINT: implicit by design

  // The wrapped errors convert as they are.
  RenderError(models::ModelError e) : value_(Model{std::move(e)}) {}        // NOLINT
  RenderError(DecodeError e) : value_(Decode{std::move(e)}) {}              // NOLINT
  RenderError(CompositorError e) : value_(Compositor{std::move(e)}) {}      // NOLINT
  RenderError(EncodeError e) : value_(Encode{std::move(e)}) {}              // NOLINT
  RenderError(models::IoError e) : value_(Io{std::move(e)}) {}              // NOLINT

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
using RenderResult = std::expected<T, RenderError>;

}  // namespace morvane::render
