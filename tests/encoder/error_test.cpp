#include "encoder/error.hpp"

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/error.hpp"

namespace morvane::encoder {
namespace {

TEST(EncodeErrorDisplay, PutsTheFailedStepBeforeTheMessage) {
  struct Case {
    std::string shown;
    std::string expected;
  };
  const Case cases[] = {
      {EncodeError::start("x").message(), "failed to start encoder: x"},
      {EncodeError::encode("x").message(), "encode failed: x"},
      {EncodeError::unsupported("x").message(), "unsupported: x"},
      {EncodeError::start("").message(), "failed to start encoder: "},
      {fmt::format("{}", EncodeError::encode("y")), "encode failed: y"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.shown, c.expected);
}

}  // namespace
}  // namespace morvane::encoder
