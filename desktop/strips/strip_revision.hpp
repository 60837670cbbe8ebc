#pragma once
// The strips revision: a counter on the UI that the timeline's strip views
// watch; raising it makes them ask for their images again. UI thread only.

#include <cstdint>

#include "core/ui_poster.hpp"

namespace morvane::desktop::strips {

struct StripsRevision {
  std::int32_t revision = 0;
};

// Raises the revision by one (held at the largest 32-bit value). Does
// nothing off the UI thread or once the record is gone.
void bump_strip_revision(const UiHandle<StripsRevision>& handle);

}  // namespace morvane::desktop::strips
