#include "core/error_variant.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <string>

#include <fmt/format.h>

#include "core/error.hpp"

namespace morvane {
namespace {

struct SampleErrorCases {
  enum class Kind { Missing, TooLarge, Line, Said };
  struct Missing {};
  struct TooLarge { std::uint32_t size = 0; };
  struct Line { std::uint64_t line = 0; std::string text; };
  struct Said { std::string text; };  // shown as it is
  using Variant = std::variant<Missing, TooLarge, Line, Said>;
};

class SampleError : public ErrorVariant<SampleError, SampleErrorCases> {
 public:
  using ErrorVariant::ErrorVariant;
  std::string message() const {
    if (const auto* e = get_if<TooLarge>()) return fmt::format("too large: {}", e->size);
    if (const auto* e = get_if<Line>()) return fmt::format("line {}: {}", e->line, e->text);
    if (const auto* e = get_if<Said>()) return e->text;
    return "missing";
  }
};

std::expected<int, SampleError> refuse(std::uint32_t size) { return std::unexpected(SampleError::TooLarge{size}); }

TEST(ErrorVariant, ACaseConvertsAndIsShownByTheErrorsMessage) {
  const auto refused = refuse(70);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is<SampleError::TooLarge>());
  EXPECT_FALSE(refused.error().is<SampleError::Missing>());
  EXPECT_EQ(refused.error().get_if<SampleError::Line>(), nullptr);
  EXPECT_EQ(refused.error().get_if<SampleError::TooLarge>()->size, 70u);
  EXPECT_EQ(refused.error().index(), 1u);
  EXPECT_EQ(refused.error().kind(), SampleError::Kind::TooLarge);
  EXPECT_EQ(refused.error().message(), "too large: 70");
  EXPECT_EQ(fmt::format("{}", refused.error()), "too large: 70") << "formatted through message()";
}

// An error whose every case is one text, named by a kind.
struct StepErrorCases {
  enum class Kind { Open, Read };
  struct Open { std::string text; };
  struct Read { std::string text; };
  using Variant = std::variant<Open, Read>;
};

class StepError : public ErrorVariant<StepError, StepErrorCases> {
 public:
  using ErrorVariant::ErrorVariant;
  std::string message() const { return (kind() == Kind::Open ? "open: " : "read: ") + text(); }
};

template <class E>
concept ShowsText = requires(const E& e) { e.text(); };

TEST(ErrorVariant, KindAndTextWhereTheCasesProvideThem) {
  static_assert(!ShowsText<SampleError>, "not every sample case is a text");
  static_assert(ShowsText<StepError>);
  const StepError read = StepError::Read{"disk gone"};
  EXPECT_EQ(read.kind(), StepError::Kind::Read);
  EXPECT_EQ(read.text(), "disk gone");
  EXPECT_EQ(read.message(), "read: disk gone");
  EXPECT_NE(read, StepError(StepError::Open{"disk gone"}));
}

TEST(ErrorVariant, EqualMeansTheSameCaseShowingTheSameMessage) {
  struct Case {
    SampleError a;
    SampleError b;
    bool equal;
    const char* why;
  } cases[] = {
      {SampleError::Missing{}, SampleError::Missing{}, true, "the same empty case"},
      {SampleError::TooLarge{3}, SampleError::TooLarge{3}, true, "the same case and payload"},
      {SampleError::TooLarge{3}, SampleError::TooLarge{4}, false, "another payload shows another message"},
      {SampleError::Line{2, "x"}, SampleError::Line{2, "y"}, false, "any field that is shown counts"},
      {SampleError::Said{"missing"}, SampleError::Missing{}, false, "another case with the same text differs"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.why;
    EXPECT_EQ(c.a != c.b, !c.equal) << c.why;
  }
}

}  // namespace
}  // namespace morvane
