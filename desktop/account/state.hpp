#pragma once
// What the account page and the home screen's update notice show, and the
// updates the account worker sends them.
//
// `AccountView` has one method per update. The worker never calls it
// directly: it posts a closure through the `UiPoster`, and the closure calls
// the view on the UI thread (see desktop/account/worker.hpp).
// `AccountStateView` applies the updates to an `AccountState` record, which
// lives on the UI thread only.

#include <cstdint>
#include <optional>
#include <string>

namespace morvane::desktop::account {

struct AccountState {
  std::string state = "signed-out";  // "signed-out", "signing-in" or "signed-in"
  std::string account_label;
  std::string provider;
  std::int32_t credits = 0;
  bool has_credits = false;
  std::string user_code;
  std::string message;
  bool update_available = false;
  std::string latest_version;
};

class AccountView {
 public:
  virtual ~AccountView() = default;
  virtual void show_signing_in() = 0;
  virtual void show_device_code(std::string user_code) = 0;
  virtual void clear_device_code() = 0;
  virtual void show_sign_in_failed(std::string text) = 0;
  // `balance` is none when the credit balance could not be loaded.
  virtual void show_profile(std::string label, std::string provider, std::optional<std::int64_t> balance) = 0;
  virtual void show_account_error(std::string text) = 0;
  virtual void show_signed_out() = 0;
  virtual void show_update_available(std::string version) = 0;
};

// A balance as the 32-bit credits property shows it.
std::int32_t credits_shown(std::int64_t balance) noexcept;

class AccountStateView final : public AccountView {
 public:
  explicit AccountStateView(AccountState& state) : state_(state) {}

  void show_signing_in() override;
  void show_device_code(std::string user_code) override;
  void clear_device_code() override;
  void show_sign_in_failed(std::string text) override;
  void show_profile(std::string label, std::string provider, std::optional<std::int64_t> balance) override;
  void show_account_error(std::string text) override;
  void show_signed_out() override;
  void show_update_available(std::string version) override;

 private:
  AccountState& state_;
};

}  // namespace morvane::desktop::account
