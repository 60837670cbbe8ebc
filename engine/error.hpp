#pragma once
// EngineError: why an edit, an undo step or a render forwarded by the engine
// failed. Each variant is shown by its own text; a wrapped error keeps its
// text unchanged, with no prefix.
//
//   return std::unexpected(EngineError::Unsupported{"..."});

#include <cstdint>
#include <expected>
#include <string>
#include <variant>

#include "core/error_variant.hpp"
#include "models/error.hpp"
#include "models/file_ops.hpp"
#include "models/time.hpp"

namespace morvane::engine {

// The renderer's and the decoder's failures, carried by their kind and their
// display text: the engine sits below both and reads nothing else of them.
// The kinds let a caller branch (retry, relink, report) without parsing text.
struct RenderFailure {
  enum class Kind : std::uint8_t {
    Model,
    Decode,
    Compositor,
    Encode,
    Io,
    MediaNotInPool,
    NoFrame,
    Unsupported,
    Cancelled,
  };
  Kind kind = Kind::Unsupported;
  std::string text;
  std::string message() const { return text; }
  friend bool operator==(const RenderFailure&, const RenderFailure&) = default;
};

struct DecodeFailure {
  enum class Kind : std::uint8_t { Open, Io, Decode, Seek, Unsupported };
  Kind kind = Kind::Unsupported;
  std::string text;
  std::string message() const { return text; }
  friend bool operator==(const DecodeFailure&, const DecodeFailure&) = default;
};

struct EngineErrorCases {
  struct Model { models::ModelError error; };
  struct Time { models::TimeError error; };
  struct Render { RenderFailure error; };
  struct Decode { DecodeFailure error; };
  struct Io { models::IoError error; };
  struct Import { std::string text; };         // "import failed: {}"
  struct Export { std::string text; };         // "export: {}"
  struct MediaNotFound { std::string path; };  // "media file not found: {}"
  struct Unsupported { std::string text; };    // "unsupported on this build: {}"

  using Variant = std::variant<Model, Time, Render, Decode, Io, Import, Export, MediaNotFound, Unsupported>;
};

class EngineError : public ErrorVariant<EngineError, EngineErrorCases> {
 public:
  using ErrorVariant::ErrorVariant;
  EngineError(models::ModelError e) : ErrorVariant(Model{std::move(e)}) {}  // NOLINT
  EngineError(models::TimeError e) : ErrorVariant(Time{e}) {}               // NOLINT

  // The refusal of an action whose applier is not built yet.
  static EngineError not_supported_yet(std::string_view action);

  std::string message() const;
};

template <class T>
using EngineResult = std::expected<T, EngineError>;

}  // namespace morvane::engine
