#pragma once
// RenderError: the one error type of frame rendering and export. It wraps the
// errors of the model, the decoders, the compositor, the encoder and the file
// system that reach rendering, each keeping its own message behind a prefix.
//
//   return std::unexpected(RenderError::Unsupported{"nested transitions"});

#include <expected>
#include <string>
#include <variant>

#include "compositor/error.hpp"
#include "core/error_variant.hpp"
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

struct RenderErrorCases {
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
};

class RenderError : public ErrorVariant<RenderError, RenderErrorCases> {
 public:
  using ErrorVariant::ErrorVariant;

  // The wrapped errors convert as they are.
  RenderError(models::ModelError e) : ErrorVariant(Model{std::move(e)}) {}    // NOLINT
  RenderError(DecodeError e) : ErrorVariant(Decode{std::move(e)}) {}          // NOLINT
  RenderError(CompositorError e) : ErrorVariant(Compositor{std::move(e)}) {}  // NOLINT
  RenderError(EncodeError e) : ErrorVariant(Encode{std::move(e)}) {}          // NOLINT
  RenderError(models::IoError e) : ErrorVariant(Io{std::move(e)}) {}          // NOLINT

  std::string message() const;
};

template <class T>
using RenderResult = std::expected<T, RenderError>;

}  // namespace morvane::render
