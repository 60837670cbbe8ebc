#include "compositor/lut.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "core/number_format.hpp"
#include "core/overloaded.hpp"

namespace morvane::compositor {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> tokens(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_space(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_space(line[i])) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// A finite 32-bit float written in decimal, with an optional leading '+'.
std::optional<float> finite_float(std::string_view token) {
  const bool plus = token.starts_with('+');
  if (plus) token.remove_prefix(1);
  if (token.empty() || (plus && token.front() == '-')) return std::nullopt;
  float value = 0.0F;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (error != std::errc() || end != token.data() + token.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// An unsigned 32-bit decimal: an optional '+', then digits only.
std::optional<std::uint32_t> decimal_u32(std::string_view token) {
  if (token.starts_with('+')) token.remove_prefix(1);
  if (token.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t next = std::uint64_t{value} * 10 + static_cast<std::uint64_t>(c - '0');
    if (next > UINT32_MAX) return std::nullopt;
    value = static_cast<std::uint32_t>(next);
  }
  return value;
}

}  // namespace

std::string LutError::message() const {
  return std::visit(
      Overloaded{
          [](const MissingSize&) { return std::string("missing LUT_3D_SIZE (1D LUTs are not supported)"); },
          [](const InvalidSize& e) { return fmt::format("invalid LUT_3D_SIZE {} (expected 2..={})", e.size, kMaxLutSize); },
          [](const Line& e) { return fmt::format("line {}: {}", e.line, e.message); },
          [](const RowCount& e) { return fmt::format("expected {} data rows, found {}", e.expected, e.found); },
      },
      variant());
}

std::expected<LutTable, LutError> parse_cube_lut(std::string_view text) {
  LutTable table;
  std::optional<std::uint32_t> size;
  std::uint64_t line_number = 0;
  while (!text.empty()) {
    const auto feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    text = feed == std::string_view::npos ? std::string_view() : text.substr(feed + 1);
    ++line_number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim(line);
    if (line.empty() || line.starts_with('#')) continue;

    const auto words = tokens(line);
    const std::string_view keyword = words.front();
    if (keyword == "TITLE") continue;
    if (keyword == "DOMAIN_MIN" || keyword == "DOMAIN_MAX") {
      std::array<float, 3> triple{};
      for (std::size_t i = 0; i < 3; ++i) {
        const auto value = i + 1 < words.size() ? finite_float(words[i + 1]) : std::nullopt;
        if (!value) return std::unexpected(LutError::Line{line_number, fmt::format("unreadable {}", keyword)});
        triple[i] = *value;
      }
      (keyword == "DOMAIN_MIN" ? table.domain_min : table.domain_max) = triple;
      continue;
    }
    if (keyword == "LUT_3D_SIZE") {
      const auto value = words.size() > 1 ? decimal_u32(words[1]) : std::nullopt;
      if (!value) return std::unexpected(LutError::Line{line_number, "unreadable LUT_3D_SIZE"});
      if (*value < 2 || *value > kMaxLutSize) return std::unexpected(LutError::InvalidSize{*value});
      size = *value;
      table.data.reserve(static_cast<std::size_t>(*value) * *value * *value * 3);
      continue;
    }
    if (keyword == "LUT_1D_SIZE") return std::unexpected(LutError::MissingSize{});

    std::array<float, 3> row{};
    for (std::size_t i = 0; i < 3; ++i) {
      const auto value = i < words.size() ? finite_float(words[i]) : std::nullopt;
      if (!value) return std::unexpected(LutError::Line{line_number, "expected three numbers"});
      row[i] = *value;
    }
    if (words.size() > 3) return std::unexpected(LutError::Line{line_number, "expected exactly three numbers"});
    table.data.insert(table.data.end(), row.begin(), row.end());
  }

  if (!size) return std::unexpected(LutError::MissingSize{});
  for (std::size_t axis = 0; axis < 3; ++axis) {
    if (table.domain_min[axis] >= table.domain_max[axis])
      return std::unexpected(LutError::Line{
          0, fmt::format("domain axis {} is empty ({} >= {})", axis, display_number(table.domain_min[axis]),
                         display_number(table.domain_max[axis]))});
  }
  const std::uint64_t expected = std::uint64_t{*size} * *size * *size;
  if (table.data.size() != expected * 3) return std::unexpected(LutError::RowCount{expected, table.data.size() / 3});
  table.size = *size;
  return table;
}

std::vector<std::uint8_t> lut_texels(const LutTable& table) {
  const std::size_t points = table.data.size() / 3;
  std::vector<std::uint8_t> texels(points * 4);
  for (std::size_t i = 0; i < points; ++i) {
    for (std::size_t c = 0; c < 3; ++c) {
      const float v = std::clamp(table.data[i * 3 + c], 0.0F, 1.0F);
      texels[i * 4 + c] = static_cast<std::uint8_t>(std::round(v * 255.0F));
    }
    texels[i * 4 + 3] = 255;
  }
  return texels;
}

std::uint64_t lut_fingerprint(const LutTable& table) {
  // FNV-1a over 32-bit words: the bit patterns of every value, then the
  // size and the domain.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  const auto mix = [&hash](std::uint32_t word) {
    hash ^= word;
    hash *= 0x100000001b3ULL;
  };
  const auto mix_float = [&mix](float v) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    mix(bits);
  };
  for (const float v : table.data) mix_float(v);
  mix(table.size);
  for (const float v : table.domain_min) mix_float(v);
  for (const float v : table.domain_max) mix_float(v);
  return hash;
}

}  // namespace morvane::compositor
