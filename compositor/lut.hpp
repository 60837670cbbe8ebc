#pragma once
// 3D colour lookup tables read from `.cube` text files, and their conversion
// into the texels of an 8-bit 3D texture. Plain data; no GPU work here.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error_variant.hpp"

namespace morvane::compositor {

inline constexpr std::uint32_t kMaxLutSize = 65;

struct LutTable {
  // size³ rows of r, g, b in file order: red varies fastest, then green, then
  // blue. Grid point (r, g, b) is row r + size·g + size²·b. Values may lie
  // outside 0..1.
  std::vector<float> data;
  std::uint32_t size = 0;  // grid points per axis, 2..=65
  std::array<float, 3> domain_min{0.0F, 0.0F, 0.0F};
  std::array<float, 3> domain_max{1.0F, 1.0F, 1.0F};

  friend bool operator==(const LutTable&, const LutTable&) = default;
};

struct LutErrorCases {
  struct MissingSize {};
  struct InvalidSize { std::uint32_t size = 0; };
  struct Line { std::uint64_t line = 0; std::string message; };  // line 0: a whole-file check
  struct RowCount { std::uint64_t expected = 0; std::uint64_t found = 0; };

  using Variant = std::variant<MissingSize, InvalidSize, Line, RowCount>;
};

class LutError : public ErrorVariant<LutError, LutErrorCases> {
 public:
  using ErrorVariant::ErrorVariant;

  std::string message() const;
};

// Reads the text of a `.cube` file (the caller reads the file).
std::expected<LutTable, LutError> parse_cube_lut(std::string_view text);

// One RGBA8 texel per grid point in table order: each of r, g, b is
// round(clamp(v, 0, 1) × 255), alpha 255; a trailing incomplete triple is dropped.
std::vector<std::uint8_t> lut_texels(const LutTable& table);

// A fingerprint of the whole table (values, size and domain), which tells a
// changed file from the one a cached texture was made from.
std::uint64_t lut_fingerprint(const LutTable& table);

}  // namespace morvane::compositor
