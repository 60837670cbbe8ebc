#pragma once
// Every log event of the test binary is collected (at debug level); tests
// look up the lines that contain a text.

#include <string>
#include <vector>

namespace morvane::cloud::testing {

std::vector<std::string> captured_logs(const std::string& text);

}  // namespace morvane::cloud::testing
