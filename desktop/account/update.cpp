#include "desktop/account/update.hpp"

#include <charconv>
#include <vector>

namespace morvane::desktop::account {

namespace {

std::optional<std::uint64_t> parse_piece(std::string_view piece) {
  if (piece.empty()) return std::nullopt;
  for (const char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<ReleaseTriple> parse_version(std::string_view text) {
  text = text.substr(0, text.find_first_of("-+"));
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t dot = text.find('.', start);
    pieces.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos || pieces.size() == 3) break;
    start = dot + 1;
  }
  if (pieces.size() < 2) return std::nullopt;
  const auto major = parse_piece(pieces[0]);
  const auto minor = parse_piece(pieces[1]);
  if (!major || !minor) return std::nullopt;
  ReleaseTriple out{.major = *major, .minor = *minor, .patch = 0};
  if (pieces.size() == 3) {
    const auto patch = parse_piece(pieces[2]);
    if (!patch) return std::nullopt;
    out.patch = *patch;
  }
  return out;
}

}  // namespace morvane::desktop::account
