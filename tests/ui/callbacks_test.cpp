// A callback raised without its handler returns the default and logs one
// warning naming the global and the callback for the whole process; each
// global's table of callbacks tells which have their handler.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/log_capture.hpp"
#include "ui/globals/ui_globals.hpp"

namespace morvane::ui {
namespace {

using morvane::testing::captured_logs;

// Nothing else in this program raises these callbacks without a handler, so
// each warning counted here is this file's.
std::size_t warnings(const std::string& global, const std::string& callback) {
  return captured_logs("WARN morvane_ui::globals::members: callback raised without a handler; returning the default "
                       "global=" + global + " callback=" + callback)
      .size();
}

TEST(CallbackHandlers, AMissingHandlerWarnsOncePerCallbackForTheWholeProcess) {
  UiGlobals first;
  UiGlobals second;
  EXPECT_EQ(first.ruler_helpers().ruler_ticks(QVariantMap{{"width", 100}}), QVariant());
  EXPECT_EQ(first.ruler_helpers().ruler_ticks(QVariant()), QVariant());
  EXPECT_EQ(second.ruler_helpers().ruler_ticks(QVariant()), QVariant()) << "another record: the same callback";
  EXPECT_EQ(warnings("RulerHelpers", "ruler_ticks"), 1U);

  // Another callback of another global has its own warning.
  first.window_chrome().minimize();
  first.window_chrome().minimize();
  EXPECT_EQ(warnings("WindowChrome", "minimize"), 1U);
  EXPECT_EQ(warnings("RulerHelpers", "ruler_ticks"), 1U);

  // With a handler, nothing is logged and the handler answers.
  first.window_chrome().on_close([] {});
  first.window_chrome().close();
  EXPECT_EQ(warnings("WindowChrome", "close"), 0U);
}

TEST(CallbackHandlers, ThreadsRaisingTheSameMissingCallbackLogItOnce) {
  UiGlobals globals;
  ClipQueries& queries = globals.clip_queries();
  std::vector<std::thread> threads;
  std::atomic<int> answered_true{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        if (queries.selection_contains({QStringLiteral("a")}, QStringLiteral("a"))) ++answered_true;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(answered_true.load(), 0) << "the default of a bool callback is false";
  EXPECT_EQ(warnings("ClipQueries", "selection_contains"), 1U);
}

TEST(CallbackHandlers, TheTableOfAGlobalTellsWhichCallbacksHaveTheirHandler) {
  UiGlobals globals;
  const CallbackHandlers* editor = CallbackHandlers::of(globals.editor());
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->names().size(), 41);
  EXPECT_TRUE(editor->names().contains("drop_media"));
  EXPECT_EQ(editor->has_handler("undo"), false);
  globals.editor().on_undo([] {});
  EXPECT_EQ(editor->has_handler("undo"), true);
  EXPECT_EQ(editor->has_handler("redo"), false) << "each callback answers for its own handler";
  EXPECT_EQ(editor->has_handler("clips_of"), std::nullopt) << "a function, not a callback";
  EXPECT_EQ(editor->has_handler("sequence"), std::nullopt) << "a property";

  // A second record's table is its own.
  UiGlobals other;
  EXPECT_EQ(CallbackHandlers::of(other.editor())->has_handler("undo"), false);

  EXPECT_EQ(CallbackHandlers::of(globals.theme()), nullptr) << "no callbacks, no table";
  ASSERT_NE(CallbackHandlers::of(globals.style_tokens()), nullptr);
  EXPECT_TRUE(CallbackHandlers::of(globals.style_tokens())->names().isEmpty());
}

}  // namespace
}  // namespace morvane::ui
