#pragma once
// Whether GPU tests may skip on a machine without an EGL display: they may,
// except in CI (CI=true), where a missing display is a fault of the runner
// and must fail the run instead of letting it pass without GPU coverage.
//
//   if (no display) MORVANE_SKIP_OR_FAIL_WITHOUT_GPU(reason);

#include <cstdlib>
#include <string_view>

#include <gtest/gtest.h>

namespace morvane::testing {

inline bool gpu_required() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace morvane::testing

#define MORVANE_SKIP_OR_FAIL_WITHOUT_GPU(reason)                                         \
  do {                                                                                    \
    if (::morvane::testing::gpu_required()) FAIL() << "CI=true needs an EGL display: " << (reason); \
    GTEST_SKIP() << "no EGL display: " << (reason);                                       \
  } while (false)
