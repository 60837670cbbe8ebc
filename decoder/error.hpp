#pragma once
// The error of every media reader is DecodeError (decoder/image_error.hpp):
// "failed to open source: ", "source i/o error: ", "decode failed: ",
// "seek failed: " or "unsupported: " before its message. Where a failure
// comes from the media library, the message is the library's own text for
// the error code.

#include <string>

#include "decoder/image_error.hpp"

namespace morvane::decoder {

// The media library's text for one of its error codes (a negative AVERROR).
std::string media_library_error_text(int code);

}  // namespace morvane::decoder
