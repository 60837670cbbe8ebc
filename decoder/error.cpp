#include "decoder/error.hpp"

extern "C" {
#include <libavutil/error.h>
}

namespace morvane::decoder {

std::string media_library_error_text(int code) {
  char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(code, buffer, sizeof buffer) < 0) {
    return "unknown media library error " + std::to_string(code);
  }
  return buffer;
}

}  // namespace morvane::decoder
