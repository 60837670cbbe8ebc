#pragma once
// A scripted dialog provider: it records each request and answers the last
// one when the test says so.

#include <string>
#include <vector>

#include "desktop/wiring/dialogs.hpp"

namespace morvane::desktop::testing {

class FakeDialogs final : public DialogProvider {
 public:
  std::expected<void, std::string> open(DialogRequest request, DialogAnswer answer) override {
    if (!refuse.empty()) return std::unexpected(refuse);
    requests.push_back(std::move(request));
    pending = std::move(answer);
    return {};
  }
  void answer(std::vector<std::filesystem::path> chosen) {
    DialogAnswer call = std::move(pending);
    pending = nullptr;
    if (call) call(std::move(chosen));
  }

  std::vector<DialogRequest> requests;
  DialogAnswer pending;
  std::string refuse;
};

}  // namespace morvane::desktop::testing
