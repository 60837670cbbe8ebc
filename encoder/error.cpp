#include "encoder/error.hpp"

namespace morvane::encoder {

std::string EncodeError::message() const {
  switch (kind()) {
    case Kind::Start: return "failed to start encoder: " + text();
    case Kind::Encode: return "encode failed: " + text();
    case Kind::Unsupported: return "unsupported: " + text();
  }
  return text();
}

}  // namespace morvane::encoder
