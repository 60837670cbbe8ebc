#include "desktop/account/state.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace morvane::desktop::account {

std::int32_t credits_shown(std::int64_t balance) noexcept {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(balance, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

void AccountStateView::show_signing_in() {
  state_.state = "signing-in";
  state_.user_code.clear();
  state_.message.clear();
}

void AccountStateView::show_device_code(std::string user_code) { state_.user_code = std::move(user_code); }

void AccountStateView::clear_device_code() { state_.user_code.clear(); }

void AccountStateView::show_sign_in_failed(std::string text) {
  state_.state = "signed-out";
  state_.user_code.clear();
  state_.message = std::move(text);
}

void AccountStateView::show_profile(std::string label, std::string provider, std::optional<std::int64_t> balance) {
  state_.state = "signed-in";
  state_.account_label = std::move(label);
  state_.provider = std::move(provider);
  state_.message.clear();
  if (balance) {
    state_.credits = credits_shown(*balance);
    state_.has_credits = true;
  } else {
    state_.has_credits = false;
  }
}

void AccountStateView::show_account_error(std::string text) { state_.message = std::move(text); }

void AccountStateView::show_signed_out() {
  state_.state = "signed-out";
  state_.account_label.clear();
  state_.provider.clear();
  state_.user_code.clear();
  state_.message.clear();
  state_.credits = 0;
  state_.has_credits = false;
}

void AccountStateView::show_update_available(std::string version) {
  state_.update_available = true;
  state_.latest_version = std::move(version);
}

}  // namespace morvane::desktop::account
