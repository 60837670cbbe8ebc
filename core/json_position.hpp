#pragma once
// Where a SAX parse of an in-memory text stands, and what it says when it
// fails: an input iterator that records how many bytes the parser has read,
// the "line L column C" text of such a count, and the text of a parse error.
// Every reader of ours that parses with nlohmann's SAX interface reports its
// failures through these.

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace morvane::json {

class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* base, const char* at, std::size_t* consumed)
      : base_(base), at_(at), consumed_(consumed) {}

  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    *consumed_ = static_cast<std::size_t>(at_ - base_);
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  friend bool operator==(const CountingIterator& a, const CountingIterator& b) { return a.at_ == b.at_; }

 private:
  const char* base_;
  const char* at_;
  std::size_t* consumed_;
};

// "line L column C" of the byte before `consumed` (columns count bytes, the
// first byte of a line is column 1; nothing consumed is column 0).
std::string text_position(std::string_view text, std::size_t consumed);

// What went wrong in a parse error the SAX parser reports, without its
// position (which we give in our own form): "syntax error while parsing value
// - invalid literal; last read: 'tru'", or "number out of range".
std::string parse_error_text(const nlohmann::detail::exception& error);

}  // namespace morvane::json
