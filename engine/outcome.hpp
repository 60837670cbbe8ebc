#pragma once
// EngineOutcome: what a successful `Engine::apply` reports, and EditChange:
// what one edit changed. Plain values; `debug_string` gives the text used in
// log messages ("Edited(Created(ClipId#7))", "Exported { frames: 12 }").

#include <cstdint>
#include <string>
#include <variant>

#include "models/ids.hpp"

namespace morvane::engine {

struct EditChange {
  struct Created { models::ClipId clip; };
  struct CreatedTrack { models::TrackId track; };
  struct Updated { models::ClipId clip; };
  struct Removed { models::ClipId clip; };
  struct RemovedTrack { models::TrackId track; };
  struct ShiftedTrack { models::TrackId track; };
  struct UpdatedTrack { models::TrackId track; };
  struct CreatedMarker { models::MarkerId marker; };
  struct UpdatedMarker { models::MarkerId marker; };
  struct RemovedMarker { models::MarkerId marker; };
  struct UpdatedCanvas {};
  struct UpdatedProject {};
  using Variant = std::variant<Created, CreatedTrack, Updated, Removed, RemovedTrack, ShiftedTrack, UpdatedTrack,
                               CreatedMarker, UpdatedMarker, RemovedMarker, UpdatedCanvas, UpdatedProject>;
  Variant value;

  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  EditChange(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: implicit by design

  std::string debug_string() const;
};

struct EngineOutcome {
  struct Imported { models::MediaId media; };
  struct RemovedMedia { models::MediaId media; };
  struct Saved {};
  struct Opened {};
  struct Loaded {};
  struct Relinked { models::MediaId media; };
  struct Exported { std::uint64_t frames = 0; };
  struct SavedTemplate {};
  struct AppliedTemplate {};
  struct Edited { EditChange change; };
  using Variant = std::variant<Imported, RemovedMedia, Saved, Opened, Loaded, Relinked, Exported, SavedTemplate,
                               AppliedTemplate, Edited>;
  Variant value;

  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  EngineOutcome(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: implicit by design

  template <class T>
  const T* get_if() const noexcept { return std::get_if<T>(&value); }
  // The change of an `Edited` outcome, or null.
  const EditChange* edit() const noexcept;

  std::string debug_string() const;
};

}  // namespace morvane::engine
