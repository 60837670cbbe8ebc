#pragma once
// The size caps the still-image decoders enforce before they allocate,
// checked from a header's size alone, so that an image that could never be
// drawn is refused when it is imported rather than every time it is shown.
// Free function, no state.

#include <string_view>

#include "core/error.hpp"
#include "decoder/animation.hpp"
#include "decoder/error.hpp"

namespace morvane::decoder {

// The error the decoder of `container` would give for a still of `size`
// (same kind and text; `label` names the file), or success.
Status<DecodeError> check_still_size(ImageContainer container, ImageSize size, std::string_view label);

}  // namespace morvane::decoder
