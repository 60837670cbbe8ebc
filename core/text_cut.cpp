#include "core/text_cut.hpp"

#include "core/utf8.hpp"

namespace morvane {

std::string_view first_chars(std::string_view text, std::size_t count) noexcept {
  std::size_t end = 0;
  for (std::size_t taken = 0; taken < count && end < text.size(); ++taken) end += decode_utf8(text, end).length;
  return text.substr(0, end);
}

std::string truncate_chars(std::string_view text, std::size_t limit) {
  const std::string_view kept = first_chars(text, limit);
  if (kept.size() == text.size()) return std::string(text);
  std::string out(kept);
  out += kEllipsis;
  return out;
}

std::string_view whole_chars_within(std::string_view text, std::size_t max_bytes) noexcept {
  if (text.size() <= max_bytes) return text;
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t next = end + decode_utf8(text, end).length;
    if (next > max_bytes) break;
    end = next;
  }
  return text.substr(0, end);
}

}  // namespace morvane
