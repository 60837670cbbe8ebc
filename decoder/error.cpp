#include "decoder/error.hpp"

extern "C" {
#include <libavutil/error.h>
}

namespace morvane::decoder {

namespace {

const char* decode_prefix(DecodeError::Kind kind) {
  switch (kind) {
    case DecodeError::Kind::Open: return "failed to open source: ";
    case DecodeError::Kind::Io: return "source i/o error: ";
    case DecodeError::Kind::Decode: return "decode failed: ";
    case DecodeError::Kind::Seek: return "seek failed: ";
    case DecodeError::Kind::Unsupported: return "unsupported: ";
  }
  return "decode failed: ";
}

const char* encode_prefix(EncodeError::Kind kind) {
  switch (kind) {
    case EncodeError::Kind::Start: return "failed to start encoder: ";
    case EncodeError::Kind::Encode: return "encode failed: ";
    case EncodeError::Kind::Unsupported: return "unsupported: ";
  }
  return "encode failed: ";
}

}  // namespace

std::string DecodeError::message() const { return decode_prefix(kind) + text; }

std::string EncodeError::message() const { return encode_prefix(kind) + text; }

std::string media_library_error_text(int code) {
  char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(code, buffer, sizeof buffer) < 0) {
    return "unknown media library error " + std::to_string(code);
  }
  return buffer;
}

}  // namespace morvane::decoder
