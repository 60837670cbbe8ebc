#include "encoder/error.hpp"

namespace morvane::encoder {

std::string EncodeError::message() const {
  switch (kind_) {
    case Kind::Start: return "failed to start encoder: " + text_;
    case Kind::Encode: return "encode failed: " + text_;
    case Kind::Unsupported: return "unsupported: " + text_;
  }
  return text_;
}

}  // namespace morvane::encoder
