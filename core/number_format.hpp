#pragma once
// Shortest decimal forms of floating-point numbers.
//
// `shortest_digits` finds the fewest significant digits that read back as the
// same value (ties to the nearest, then to even), which both forms below use:
// `display_number` is the plain form of messages (2 for 2.0, 0.1, NaN, inf,
// never an exponent); the JSON writer lays the same digits out its own way.

#include <string>

namespace morvane {

struct ShortestDigits {
  bool negative = false;
  std::string digits;  // significant digits, no leading or trailing zeros ("0" for zero)
  int exponent = 0;    // power of ten of the first digit: value = d.ddd × 10^exponent
};

// Only for finite values.
ShortestDigits shortest_digits(float value);
ShortestDigits shortest_digits(double value);

std::string display_number(float value);
std::string display_number(double value);

}  // namespace morvane
