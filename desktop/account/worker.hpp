#pragma once
// The account worker: the thread "morvane-account" that owns the user's
// account on the desktop side. It takes one `AccountRequest` at a time from
// its channel, runs the blocking sign-in, sign-out, profile and update-check
// calls, and reports every outcome through `AccountView` updates posted to
// the UI thread. A sign-in occupies it for up to 300 s of polling; requests
// sent meanwhile wait in the channel. The thread's owner (the start-up
// wiring) stops and joins it at quit: a stop ends a sign-in's polling at
// once and drops the requests still queued; a call already on the wire ends
// within its request deadline.
//
// Only the worker touches its `AccountContext`. Other threads may refresh
// and store the same credential entry at the same time (the last store
// wins); the worker's copy of the session is not told about it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <stop_token>

#include "cloud/auth.hpp"
#include "cloud/client.hpp"
#include "cloud/token_store.hpp"
#include "core/channel.hpp"
#include "core/named_thread.hpp"
#include "core/ui_poster.hpp"
#include "desktop/account/opener.hpp"
#include "desktop/account/state.hpp"

namespace morvane::desktop::account {

enum class AccountRequest : std::uint8_t {
  LoadAtStart = 0,
  SignIn = 1,
  SignOut = 2,
  Refresh = 3,
  OpenAccountPage = 4,
  OpenUpdatePage = 5,
};

struct Me {
  std::string id;
  std::string email;
  std::string display_name;
  std::string provider;
};

struct Balance {
  std::int64_t credits = 0;
};

json::Result<Me> read_me(const json::Value& node);
json::Result<Balance> read_balance(const json::Value& node);

// GET "/v1/me" and "/v1/credits/balance" with the client's session token.
cloud::CloudResult<Me> fetch_me(const cloud::CloudClient& client);
cloud::CloudResult<Balance> fetch_credit_balance(const cloud::CloudClient& client);

// What the worker reaches outside itself; the program's defaults are the
// platform's, tests hand in fakes.
struct AccountServices {
  cloud::CredentialStore* store = &cloud::system_credential_store();
  cloud::AuthClock* clock = &cloud::system_auth_clock();
  std::shared_ptr<ExternalOpener> opener = std::make_shared<SystemExternalOpener>();
  cloud::EndpointSources endpoints = cloud::EndpointSources::system();
  std::chrono::seconds sign_in_limit{300};
};

struct AccountContext {
  std::string api_base;
  std::string auth_base;
  std::string update_page_url;
  std::optional<cloud::StoredSession> session;
  std::shared_ptr<UiPoster> poster;
  UiHandle<AccountView> view;
  AccountServices services;
  // The worker thread's stop token; a sign-in's polling and a service call
  // in progress end when it is requested (`cancel` is raised with it).
  std::stop_token stop{};
  std::shared_ptr<const std::atomic<bool>> cancel = std::make_shared<const std::atomic<bool>>(false);
};

// Reads both base URLs once; they hold for the life of the context.
AccountContext make_account_context(std::shared_ptr<UiPoster> poster, UiHandle<AccountView> view,
                                    AccountServices services);

void run_account_request(AccountContext& ctx, AccountRequest request);
void load_account_profile(AccountContext& ctx);
void run_update_check(AccountContext& ctx);

// Checks and opens a URL in the browser; a failure is only logged.
void open_in_browser(ExternalOpener& opener, std::string_view url);

// The text shown for a failed sign-in.
std::string sign_in_failure_text(const cloud::CloudError& error);

// The thread body: requests in arrival order until every sender is gone or
// `stop` is requested.
void account_worker_main(Receiver<AccountRequest> requests, std::shared_ptr<UiPoster> poster,
                         UiHandle<AccountView> view, AccountServices services, std::stop_token stop = {});

struct AccountWorker {
  Sender<AccountRequest> requests;
  NamedThread thread;
};

std::expected<AccountWorker, std::string> spawn_account_worker(std::shared_ptr<UiPoster> poster,
                                                               UiHandle<AccountView> view,
                                                               AccountServices services = {});

}  // namespace morvane::desktop::account
