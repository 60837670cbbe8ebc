#include "decoder/error.hpp"

extern "C" {
#include <libavutil/error.h>
}

namespace morvane::decoder {

std::string DecodeError::message() const {
  switch (kind()) {
    case Kind::Open: return "failed to open source: " + text();
    case Kind::Io: return "source i/o error: " + text();
    case Kind::Decode: return "decode failed: " + text();
    case Kind::Seek: return "seek failed: " + text();
    case Kind::Unsupported: return "unsupported: " + text();
  }
  return text();
}

std::string media_library_error_text(int code) {
  char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(code, buffer, sizeof buffer) < 0) {
    return "unknown media library error " + std::to_string(code);
  }
  return buffer;
}

}  // namespace morvane::decoder
