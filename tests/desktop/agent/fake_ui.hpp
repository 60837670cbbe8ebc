#pragma once
// The assistant panel on a thread that plays the UI thread.

#include <expected>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include "core/channel.hpp"
#include "core/ui_poster.hpp"
#include "desktop/agent/assistant_state.hpp"
#include "desktop/agent/transcript.hpp"
#include "tests/support/ui_thread.hpp"

namespace morvane::desktop::agent::fake {

using UiThread = morvane::testing::UiThread;

// The assistant panel on the fake UI thread.
struct Panel {
  std::shared_ptr<UiThread> ui = std::make_shared<UiThread>();
  std::shared_ptr<AssistantState> state = ui->run([] { return std::make_shared<AssistantState>(); });
  AssistantUiHandle handle{ui, UiHandle<AssistantState>(state, ui->id())};

  std::vector<PersistedTranscriptEntry> rows() {
    return ui->run([&] { return transcript_entries(*state); });
  }
  // A copy of the record, read on the UI thread after everything posted before.
  AssistantState read() {
    return ui->run([&] { return *state; });
  }
};

}  // namespace morvane::desktop::agent::fake
