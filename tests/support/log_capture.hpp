#pragma once
// Log lines captured for the whole test process: a test binary that links
// tests/support/log_capture.cpp installs a collecting logger once, at
// start-up, that keeps every event at debug level.

#include <string>
#include <vector>

namespace morvane::testing {

// Every captured line containing `text`.
std::vector<std::string> captured_logs(const std::string& text);

}  // namespace morvane::testing
