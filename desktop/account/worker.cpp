#include "desktop/account/worker.hpp"

#include <utility>

#include <fmt/format.h>

#include "core/log.hpp"
#include "desktop/account/update.hpp"

namespace morvane::desktop::account {

namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::account::worker";

// Posts one view update; the closure does nothing off the UI thread or once
// the view is gone.
template <class F>
void post_update(const AccountContext& ctx, F update) {
  if (!ctx.poster) return;
  auto posted = ctx.poster->post([view = ctx.view, update = std::move(update)]() mutable {
    if (auto shown = view.upgrade()) update(*shown);
  });
  if (!posted) log::warn(kLogTarget, fmt::format("account UI update failed: {}", posted.error().message()));
}

// A fresh grant becomes the context's session and is stored.
void adopt_refreshed(AccountContext& ctx, const cloud::SessionGrant& grant) {
  ctx.session = cloud::StoredSession::from_token(grant, *ctx.services.clock);
  if (auto stored = cloud::store_session(*ctx.session, *ctx.services.store); !stored)
    log::warn(kLogTarget, fmt::format("keychain store after refresh failed: {}", stored.error().message()));
}

void load_at_start(AccountContext& ctx) {
  auto session = cloud::load_stored_session(*ctx.services.store);
  if (session && session->expires_soon(*ctx.services.clock)) {
    auto grant = cloud::refresh_session(ctx.auth_base, session->refresh_token, *ctx.services.clock);
    if (!grant) {
      if (grant.error().is<cloud::CloudError::Server>()) {
        log::info(kLogTarget, fmt::format("stored session rejected, signing out: {}", grant.error().message()));
        cloud::delete_stored_session(*ctx.services.store);
      } else {
        log::warn(kLogTarget, fmt::format("session refresh failed (offline?): {}", grant.error().message()));
      }
      session.reset();
    } else {
      adopt_refreshed(ctx, *grant);
      session = ctx.session;
    }
  }
  if (session) {
    ctx.session = std::move(session);
    load_account_profile(ctx);
  }
  run_update_check(ctx);
}

// The services' clock for a sign-in's polling, made to hear the worker's
// stop: once stopped it reads past every deadline and no longer sleeps, so
// the poll ends as timed out.
class StopAwareClock final : public cloud::AuthClock {
 public:
  StopAwareClock(cloud::AuthClock& inner, std::stop_token stop) : inner_(inner), stop_(std::move(stop)) {}

  std::chrono::steady_clock::time_point monotonic_now() override {
    if (stop_.stop_requested()) return std::chrono::steady_clock::time_point::max();
    return inner_.monotonic_now();
  }
  void sleep_for(std::chrono::steady_clock::duration duration) override {
    if (&inner_ == &cloud::system_auth_clock()) {
      (void)sleep_unless_stopped(stop_, std::chrono::ceil<std::chrono::milliseconds>(duration));
    } else if (!stop_.stop_requested()) {
      inner_.sleep_for(duration);
    }
  }
  std::optional<std::uint64_t> unix_seconds() override { return inner_.unix_seconds(); }

 private:
  cloud::AuthClock& inner_;
  std::stop_token stop_;
};

cloud::ClientOptions client_options(const AccountContext& ctx) {
  cloud::ClientOptions options;
  options.cancel = ctx.cancel.get();
  return options;
}

void sign_in(AccountContext& ctx) {
  post_update(ctx, [](AccountView& view) { view.show_signing_in(); });
  auto grant = [&]() -> cloud::CloudResult<cloud::SessionGrant> {
    cloud::DeviceFlow flow = MORVANE_TRY(cloud::request_device_code(ctx.auth_base));
    post_update(ctx, [code = flow.response.user_code](AccountView& view) mutable {
      view.show_device_code(std::move(code));
    });
    const std::string& page = flow.response.verification_uri_complete.empty() ? flow.response.verification_uri
                                                                              : flow.response.verification_uri_complete;
    open_in_browser(*ctx.services.opener, page);
    StopAwareClock clock(*ctx.services.clock, ctx.stop);
    return cloud::poll_device_token(std::move(flow), ctx.services.sign_in_limit, clock);
  }();
  if (!grant) {
    log::warn(kLogTarget, fmt::format("sign-in failed: {}", grant.error().message()));
    post_update(ctx, [text = sign_in_failure_text(grant.error())](AccountView& view) mutable {
      view.show_sign_in_failed(std::move(text));
    });
    return;
  }
  cloud::StoredSession session = cloud::StoredSession::from_token(*grant, *ctx.services.clock);
  if (auto stored = cloud::store_session(session, *ctx.services.store); !stored)
    log::warn(kLogTarget, fmt::format("keychain store failed (session won't survive restart): {}", stored.error().message()));
  ctx.session = std::move(session);
  log::info(kLogTarget, "signed in via the browser device flow");
  post_update(ctx, [](AccountView& view) { view.clear_device_code(); });
  load_account_profile(ctx);
}

void sign_out_of_account(AccountContext& ctx) {
  std::optional<cloud::StoredSession> session = std::exchange(ctx.session, std::nullopt);
  if (session) {
    if (auto done = cloud::sign_out(ctx.auth_base, session->refresh_token); !done)
      log::warn(kLogTarget, fmt::format("server sign-out failed (token revoked locally anyway): {}", done.error().message()));
  }
  cloud::delete_stored_session(*ctx.services.store);
  post_update(ctx, [](AccountView& view) { view.show_signed_out(); });
}

}  // namespace

// ---- records ------------------------------------------------------------------------

json::Result<Me> read_me(const json::Value& node) {
  auto r = MORVANE_TRY(json::RecordReader::open(node, "Me", 4));
  Me out;
  out.id = MORVANE_TRY(r.required("id", json::read_string));
  out.email = MORVANE_TRY(r.with_default("email", json::read_string, std::string()));
  out.display_name = MORVANE_TRY(r.with_default("display_name", json::read_string, std::string()));
  out.provider = MORVANE_TRY(r.with_default("provider", json::read_string, std::string()));
  return out;
}

json::Result<Balance> read_balance(const json::Value& node) {
  auto r = MORVANE_TRY(json::RecordReader::open(node, "Balance", 1));
  Balance out;
  out.credits = MORVANE_TRY(r.required("credits", json::read_i64));
  return out;
}

cloud::CloudResult<Me> fetch_me(const cloud::CloudClient& client) {
  return client.request_record(cloud::CloudRequest::get("/v1/me", cloud::BodyStyle::Streaming), read_me);
}

cloud::CloudResult<Balance> fetch_credit_balance(const cloud::CloudClient& client) {
  return client.request_record(cloud::CloudRequest::get("/v1/credits/balance", cloud::BodyStyle::Streaming),
                               read_balance);
}

// ---- worker -------------------------------------------------------------------------

AccountContext make_account_context(std::shared_ptr<UiPoster> poster, UiHandle<AccountView> view,
                                    AccountServices services) {
  AccountContext ctx;
  ctx.api_base = cloud::api_base_url(services.endpoints);
  ctx.auth_base = cloud::auth_base_url(services.endpoints);
  ctx.poster = std::move(poster);
  ctx.view = std::move(view);
  ctx.services = std::move(services);
  return ctx;
}

std::string sign_in_failure_text(const cloud::CloudError& error) {
  return std::visit(
      [](const auto& failure) -> std::string {
        using T = std::decay_t<decltype(failure)>;
        if constexpr (std::is_same_v<T, cloud::CloudError::Network>) {
          return "Couldn't reach the Morvane service — check your connection.";
        } else if constexpr (std::is_same_v<T, cloud::CloudError::Server>) {
          return fmt::format("Sign-in was rejected ({}).", failure.status);
        } else if constexpr (std::is_same_v<T, cloud::CloudError::BadResponse>) {
          return fmt::format("Sign-in failed: {}.", failure.text);
        } else if constexpr (std::is_same_v<T, cloud::CloudError::Io>) {
          return "Sign-in failed — try again.";
        } else {
          return "Sign-in timed out — try again.";
        }
      },
      error.variant());
}

void load_account_profile(AccountContext& ctx) {
  if (!ctx.session) return;
  if (ctx.session->expires_soon(*ctx.services.clock)) {
    auto grant = cloud::refresh_session(ctx.auth_base, ctx.session->refresh_token, *ctx.services.clock);
    if (!grant) {
      log::warn(kLogTarget, fmt::format("token refresh failed: {}", grant.error().message()));
      return;
    }
    adopt_refreshed(ctx, *grant);
  }
  const cloud::CloudClient client =
      cloud::CloudClient::make(ctx.api_base, ctx.session->access_token, client_options(ctx));
  auto me = fetch_me(client);
  if (!me) {
    log::warn(kLogTarget, fmt::format("GET /v1/me failed: {}", me.error().message()));
    post_update(ctx, [text = fmt::format("Couldn't load the account: {}", me.error().message())](
                         AccountView& view) mutable { view.show_account_error(std::move(text)); });
    return;
  }
  std::optional<std::int64_t> balance;
  if (auto answer = fetch_credit_balance(client)) balance = answer->credits;
  std::string label = me->email.empty() ? std::move(me->display_name) : std::move(me->email);
  post_update(ctx, [label = std::move(label), provider = std::move(me->provider), balance](AccountView& view) mutable {
    view.show_profile(std::move(label), std::move(provider), balance);
  });
}

void run_update_check(AccountContext& ctx) {
  const cloud::CloudClient client =
      cloud::CloudClient::without_session(ctx.api_base, std::nullopt, client_options(ctx));
  auto latest = cloud::check_latest_version(client);
  if (!latest) {
    log::info(kLogTarget, fmt::format("update check skipped: {}", latest.error().message()));
    return;
  }
  const auto offered = parse_version(latest->version);
  const auto running = parse_version(own_version);
  if (!offered || !running || !(*offered > *running)) return;
  log::info(kLogTarget, fmt::format("update available: {} (running {})", latest->version, own_version));
  ctx.update_page_url = latest->download_url;
  post_update(ctx, [version = latest->version](AccountView& view) mutable {
    view.show_update_available(std::move(version));
  });
}

void open_in_browser(ExternalOpener& opener, std::string_view url) {
  auto checked = opener.check(url);
  std::expected<void, std::string> opened;
  if (!checked) {
    opened = std::unexpected(std::move(checked).error());
  } else if (checked->kind != ExternalTarget::Kind::Url) {
    opened = std::unexpected(std::string("browser kLogTarget must be an http or https URL"));
  } else {
    opened = opener.open(*checked);
  }
  if (!opened) log::warn(kLogTarget, fmt::format("failed to open browser: {}", opened.error()));
}

void run_account_request(AccountContext& ctx, AccountRequest request) {
  switch (request) {
    case AccountRequest::LoadAtStart:
      load_at_start(ctx);
      return;
    case AccountRequest::SignIn:
      sign_in(ctx);
      return;
    case AccountRequest::SignOut:
      sign_out_of_account(ctx);
      return;
    case AccountRequest::Refresh:
      load_account_profile(ctx);
      return;
    case AccountRequest::OpenAccountPage:
      open_in_browser(*ctx.services.opener, ctx.auth_base + "/account");
      return;
    case AccountRequest::OpenUpdatePage:
      if (!ctx.update_page_url.empty()) open_in_browser(*ctx.services.opener, ctx.update_page_url);
      return;
  }
}

void account_worker_main(Receiver<AccountRequest> requests, std::shared_ptr<UiPoster> poster,
                         UiHandle<AccountView> view, AccountServices services, std::stop_token stop) {
  AccountContext ctx = make_account_context(std::move(poster), std::move(view), std::move(services));
  ctx.stop = stop;
  ctx.cancel = shared_stop_flag(stop);
  while (auto request = requests.recv(stop)) {
    if (stop.stop_requested()) return;
    run_account_request(ctx, *request);
  }
}

std::expected<AccountWorker, std::string> spawn_account_worker(std::shared_ptr<UiPoster> poster,
                                                               UiHandle<AccountView> view,
                                                               AccountServices services) {
  auto [tx, rx] = channel<AccountRequest>();
  auto thread = NamedThread::start("morvane-account", [rx = std::move(rx), poster = std::move(poster),
                                                       view = std::move(view),
                                                       services = std::move(services)](std::stop_token stop) mutable {
    account_worker_main(std::move(rx), std::move(poster), std::move(view), std::move(services), std::move(stop));
  });
  if (!thread) return std::unexpected(fmt::format("failed to spawn the account worker: {}", thread.error()));
  return AccountWorker{std::move(tx), std::move(*thread)};
}

}  // namespace morvane::desktop::account
