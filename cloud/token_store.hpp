#pragma once
// The signed-in session, kept across restarts as one entry of the platform
// credential store (service "app.morvane.desktop", user "session") holding
// the session as compact JSON. There is no other copy on disk.
//
// `CredentialStore` is the store behind the entry: the desktop's secret
// service through libsecret in the program, `MemoryCredentialStore` in tests.
// Loading never fails outward: whatever goes wrong means signed out and is
// logged, without the secret.
//
// The operations take no lock of their own; several threads may load, store
// and delete the entry, and the last writer wins.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "cloud/auth.hpp"
#include "cloud/error.hpp"

namespace morvane::cloud {

// ---- credential store ------------------------------------------------------------

struct CredentialError {
  enum class Kind : std::uint8_t { NoEntry, Other };
  Kind kind = Kind::Other;
  std::string text;
  const std::string& message() const { return text; }
};

// One entry (service, user) of a credential store.
class CredentialEntry {
 public:
  virtual ~CredentialEntry() = default;
  virtual std::expected<std::string, CredentialError> read() = 0;
  // Replaces any earlier secret.
  virtual std::expected<void, CredentialError> write(std::string_view secret) = 0;
  virtual std::expected<void, CredentialError> remove() = 0;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // Fails with the reason the store cannot be reached.
  virtual std::expected<std::unique_ptr<CredentialEntry>, std::string> open_entry(std::string_view service,
                                                                                   std::string_view user) = 0;
};

// The desktop's secret service (libsecret, over the session bus).
CredentialStore& system_credential_store();

// Entries in memory, shared by every entry it opens; thread-safe. Failures
// can be switched on to stand in for a broken store.
class MemoryCredentialStore final : public CredentialStore {
 public:
  std::expected<std::unique_ptr<CredentialEntry>, std::string> open_entry(std::string_view service,
                                                                           std::string_view user) override;

  std::optional<std::string> secret(std::string_view service, std::string_view user) const;
  void set_secret(std::string_view service, std::string_view user, std::string secret);

  struct Failures {
    std::optional<std::string> open;
    std::optional<std::string> read;
    std::optional<std::string> write;
    std::optional<std::string> remove;
  };
  void set_failures(Failures failures);

 private:
  class Entry;
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> secrets_;
  Failures failures_;
};

// ---- stored session ----------------------------------------------------------------

inline constexpr std::string_view session_service = "app.morvane.desktop";
inline constexpr std::string_view session_user = "session";
// The platform store keeps at most this many UTF-16 code units of secret.
inline constexpr std::size_t session_secret_limit_utf16 = 1280;

struct StoredSession {
  std::string access_token;
  std::string refresh_token;
  std::uint64_t expires_at = 0;  // whole seconds since 1970-01-01 UTC

  // `expires_at` = now + the grant's lifetime, saturating; the lifetime
  // alone when the clock reads before 1970.
  static StoredSession from_token(const SessionGrant& grant, AuthClock& clock = system_auth_clock());
  // True when `expires_at` is at most 60 s away (or past).
  bool expires_soon(AuthClock& clock = system_auth_clock()) const;

  friend bool operator==(const StoredSession&, const StoredSession&) = default;
};

// {"access_token":…,"refresh_token":…,"expires_at":…}, compact, in that order.
std::expected<std::string, std::string> stored_session_text(const StoredSession& session);
json::Result<StoredSession> read_stored_session(const json::Value& node);

// Opens the session's entry; fails with `Io` "keychain unavailable: …".
CloudResult<std::unique_ptr<CredentialEntry>> session_entry(CredentialStore& store = system_credential_store());

std::optional<StoredSession> load_stored_session(CredentialStore& store = system_credential_store());
CloudResult<void> store_session(const StoredSession& session, CredentialStore& store = system_credential_store());
void delete_stored_session(CredentialStore& store = system_credential_store());

// ---- access token ----------------------------------------------------------------

inline constexpr std::string_view not_signed_in_text = "Not signed in — sign in under Settings > Account.";

// A usable access token for the stored session, refreshed first when it
// expires soon (and the refreshed session stored), or a text for the user.
std::expected<std::string, std::string> current_access_token(CredentialStore& store = system_credential_store(),
                                                             AuthClock& clock = system_auth_clock(),
                                                             const EndpointSources& sources = EndpointSources::system());

}  // namespace morvane::cloud
