#pragma once
// The account as the assistant's managed provider reaches it: the API base
// and a usable access token, read from the stored session and refreshed on
// the spot when it expires soon. Any thread; each call reads the settings
// and the credential store afresh.

#include <expected>
#include <string>
#include <utility>

#include "ai/providers/setup.hpp"
#include "cloud/auth.hpp"
#include "cloud/token_store.hpp"

namespace morvane::desktop::account {

class CloudAccountAccess final : public ai::AccountAccess {
 public:
  CloudAccountAccess() = default;
  CloudAccountAccess(cloud::CredentialStore& store, cloud::AuthClock& clock, cloud::EndpointSources endpoints)
      : store_(&store), clock_(&clock), endpoints_(std::move(endpoints)) {}

  std::string api_base_url() const override { return cloud::api_base_url(endpoints_); }
  std::expected<std::string, std::string> current_access_token() override {
    return cloud::current_access_token(*store_, *clock_, endpoints_);
  }

 private:
  cloud::CredentialStore* store_ = &cloud::system_credential_store();
  cloud::AuthClock* clock_ = &cloud::system_auth_clock();
  cloud::EndpointSources endpoints_ = cloud::EndpointSources::system();
};

}  // namespace morvane::desktop::account
