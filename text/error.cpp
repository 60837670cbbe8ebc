#include "text/error.hpp"

#include <fmt/format.h>

#include "core/number_format.hpp"

namespace morvane::text {

std::string TextError::message() const {
  switch (kind) {
    case Kind::SizeTooLarge:
      return fmt::format("text size too large: {} pixels (limit {})", display_number(size), max_text_image_side);
    case Kind::ImageTooLarge:
      return fmt::format("text image too large: {} x {} pixels (limit {} a side)", width, height,
                         max_text_image_side);
  }
  return "text error";
}

}  // namespace morvane::text
