// Start-up in-process, offscreen, with the real wiring: once the window
// runs, every callback of every UI global has its handler. The callbacks are
// walked through each global's own table and must be exactly the registry's
// callback rows, so a callback the walk missed fails as surely as a missing
// handler.

#include <gtest/gtest.h>

#include <QFile>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cloud/token_store.hpp"
#include "desktop/wiring/startup.hpp"
#include "tests/desktop/wiring/app/app_support.hpp"
#include "tests/engine/support.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"
#include "ui/globals/members.hpp"

namespace morvane::desktop::app {
namespace {

using Callback = std::pair<std::string, std::string>;  // global, callback

// The callbacks start-up leaves without a handler here, each with why.
const std::map<Callback, std::string>& excused_callbacks() {
  static const std::map<Callback, std::string> callbacks = [] {
    std::map<Callback, std::string> out;
    // Installed with the account worker, which talks to the account service:
    // these tests start without it.
    for (const char* name : {"open_account_page", "open_update_page", "refresh", "sign_in", "sign_out"}) {
      out[{"AccountState", name}] = "comes with the account worker";
    }
    // The registry's own row: the storage page installs no handler (caches
    // move one at a time with move_cache; the root is the settings file's).
    out[{"SettingsState", "choose_cache_root"}] = "no handler by the registry's row";
    return out;
  }();
  return callbacks;
}

std::set<Callback> registry_callbacks() {
  const char* root = std::getenv("MORVANE_SOURCE_ROOT");
  QFile file(QString::fromUtf8(root ? root : ".") + "/ui/globals/NAMES.tsv");
  EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << file.fileName().toStdString();
  std::set<Callback> out;
  QTextStream in(&file);
  while (!in.atEnd()) {
    const QStringList cells = in.readLine().split('\t');
    if (cells.size() > 2 && !cells[0].startsWith('#') && cells[2] == "callback") {
      out.insert({cells[0].toStdString(), cells[1].toStdString()});
    }
  }
  return out;
}

std::string listed(const std::set<Callback>& callbacks) {
  std::vector<std::string> names;
  for (const auto& [global, callback] : callbacks) names.push_back(global + "." + callback);
  return fmt::format("{}", fmt::join(names, ", "));
}

TEST(StartupHandlers, EveryCallbackTheQmlMayRaiseHasItsHandler) {
  testing::test_app();
  morvane::testing::TempDir dir;
  engine::testing::RenderLog render;
  StartupOptions o = testing::offline_startup_options(dir.path(), render);
  std::set<Callback> walked;
  std::set<Callback> without_handler;
  bool ran = false;
  o.on_running = [&](MainWindow& window, EngineWiring&) {
    ran = true;
    // Checked from the loop, once the start-up's own posts have run.
    QTimer::singleShot(0, window.window(), [&] {
      for (QObject* global : window.globals().slots_in_order()) {
        const std::string name = QString::fromLatin1(global->metaObject()->className()).section("::", -1).toStdString();
        const ui::CallbackHandlers* table = ui::CallbackHandlers::of(*global);
        if (table == nullptr) continue;
        for (const QString& callback : table->names()) {
          walked.insert({name, callback.toStdString()});
          if (table->has_handler(callback.toStdString()) != true) without_handler.insert({name, callback.toStdString()});
        }
      }
      window.globals().window_chrome().close();
    });
  };
  const std::size_t warned = morvane::testing::captured_logs("callback raised without a handler").size();
  ::testing::internal::CaptureStderr();
  const int status = run_application(std::move(o));
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(status, 0) << err;
  ASSERT_TRUE(ran);
  EXPECT_EQ(morvane::testing::captured_logs("callback raised without a handler").size(), warned)
      << "start-up raised a callback before its handler was installed";

  const std::set<Callback> registry = registry_callbacks();
  ASSERT_GT(registry.size(), 150U) << "the registry was read";
  std::set<Callback> unwalked;
  std::set<Callback> unregistered;
  std::ranges::set_difference(registry, walked, std::inserter(unwalked, unwalked.end()));
  std::ranges::set_difference(walked, registry, std::inserter(unregistered, unregistered.end()));
  EXPECT_TRUE(unwalked.empty()) << "callbacks the walk did not reach: " << listed(unwalked);
  EXPECT_TRUE(unregistered.empty()) << "callbacks without a registry row: " << listed(unregistered);

  std::set<Callback> excused;
  for (const auto& [callback, why] : excused_callbacks()) excused.insert(callback);
  std::set<Callback> faults;
  std::set<Callback> now_installed;
  std::ranges::set_difference(without_handler, excused, std::inserter(faults, faults.end()));
  std::ranges::set_difference(excused, without_handler, std::inserter(now_installed, now_installed.end()));
  EXPECT_TRUE(faults.empty()) << "callbacks start-up left without a handler: " << listed(faults);
  for (const Callback& callback : now_installed) {
    ADD_FAILURE() << callback.first << "." << callback.second << " has a handler after all; its excuse ("
                  << excused_callbacks().at(callback) << ") no longer holds";
  }
}

}  // namespace
}  // namespace morvane::desktop::app
