// The account worker's record on the `AccountState` global.

#include <gtest/gtest.h>

#include <memory>

#include "desktop/wiring/ui_binding.hpp"
#include "tests/desktop/wiring/app/app_support.hpp"

namespace morvane::desktop::app {
namespace {

TEST(AccountBinding, WhatTheViewWritesReachesTheGlobal) {
  testing::test_app();
  ui::UiGlobals globals;
  AccountRecord record;
  record.view.show_profile("ana@example.com", "github", 1234);
  record.view.show_update_available("2.1.0");
  bind_account(record.state, globals.account());
  const ui::AccountState& shown = globals.account();
  EXPECT_EQ(shown.state(), QStringLiteral("signed-in"));
  EXPECT_EQ(shown.account_label(), QStringLiteral("ana@example.com"));
  EXPECT_EQ(shown.provider(), QStringLiteral("github"));
  EXPECT_EQ(shown.credits(), 1234);
  EXPECT_TRUE(shown.credits_known());
  EXPECT_TRUE(shown.update_available());
  EXPECT_EQ(shown.latest_version(), QStringLiteral("2.1.0"));

  record.view.show_device_code("WXYZ-1234");
  record.view.show_signed_out();
  bind_account(record.state, globals.account());
  EXPECT_EQ(shown.state(), QStringLiteral("signed-out"));
  EXPECT_EQ(shown.user_code(), QString());
  EXPECT_EQ(shown.account_label(), QString());
  EXPECT_FALSE(shown.credits_known());
}

}  // namespace
}  // namespace morvane::desktop::app
