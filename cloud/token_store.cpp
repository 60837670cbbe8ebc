#include "cloud/token_store.hpp"

#include <limits>

#include <fmt/format.h>
#include <libsecret/secret.h>

#include "cloud/record.hpp"
#include "core/log.hpp"
#include "core/utf8.hpp"

namespace morvane::cloud {

namespace {

constexpr std::string_view kLogTarget = "morvane_cloud::token_store";

// ---- libsecret -------------------------------------------------------------------

const SecretSchema& session_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "app.morvane.desktop";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"username", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return schema;
}

std::string take_gerror(GError* error) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return text;
}

class SecretServiceEntry final : public CredentialEntry {
 public:
  SecretServiceEntry(std::string service, std::string user) : service_(std::move(service)), user_(std::move(user)) {}

  std::expected<std::string, CredentialError> read() override {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(&session_schema(), nullptr, &error, "service", service_.c_str(),
                                                "username", user_.c_str(), static_cast<const char*>(nullptr));
    if (error != nullptr) return std::unexpected(CredentialError{CredentialError::Kind::Other, take_gerror(error)});
    if (secret == nullptr) return std::unexpected(CredentialError{CredentialError::Kind::NoEntry, "no entry"});
    std::string text(secret);
    secret_password_free(secret);
    return text;
  }

  std::expected<void, CredentialError> write(std::string_view secret) override {
    GError* error = nullptr;
    const std::string text(secret);
    const gboolean stored = secret_password_store_sync(
        &session_schema(), SECRET_COLLECTION_DEFAULT, "Morvane session", text.c_str(), nullptr, &error, "service",
        service_.c_str(), "username", user_.c_str(), static_cast<const char*>(nullptr));
    if (error != nullptr || stored == FALSE)
      return std::unexpected(CredentialError{CredentialError::Kind::Other, take_gerror(error)});
    return {};
  }

  std::expected<void, CredentialError> remove() override {
    GError* error = nullptr;
    const gboolean removed = secret_password_clear_sync(&session_schema(), nullptr, &error, "service",
                                                        service_.c_str(), "username", user_.c_str(),
                                                        static_cast<const char*>(nullptr));
    if (error != nullptr) return std::unexpected(CredentialError{CredentialError::Kind::Other, take_gerror(error)});
    if (removed == FALSE) return std::unexpected(CredentialError{CredentialError::Kind::NoEntry, "no entry"});
    return {};
  }

 private:
  std::string service_;
  std::string user_;
};

class SecretServiceStore final : public CredentialStore {
 public:
  std::expected<std::unique_ptr<CredentialEntry>, std::string> open_entry(std::string_view service,
                                                                           std::string_view user) override {
    // The secret service lives on the session bus; without one there is no store.
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) return std::unexpected(take_gerror(error));
    g_object_unref(bus);
    return std::make_unique<SecretServiceEntry>(std::string(service), std::string(user));
  }
};

}  // namespace

CredentialStore& system_credential_store() {
  static SecretServiceStore store;
  return store;
}

// ---- memory store ------------------------------------------------------------------

class MemoryCredentialStore::Entry final : public CredentialEntry {
 public:
  Entry(MemoryCredentialStore& store, std::string service, std::string user)
      : store_(store), key_(std::move(service), std::move(user)) {}

  std::expected<std::string, CredentialError> read() override {
    std::lock_guard lock(store_.mutex_);
    if (store_.failures_.read) return std::unexpected(CredentialError{CredentialError::Kind::Other, *store_.failures_.read});
    const auto it = store_.secrets_.find(key_);
    if (it == store_.secrets_.end()) return std::unexpected(CredentialError{CredentialError::Kind::NoEntry, "no entry"});
    return it->second;
  }
  std::expected<void, CredentialError> write(std::string_view secret) override {
    std::lock_guard lock(store_.mutex_);
    if (store_.failures_.write)
      return std::unexpected(CredentialError{CredentialError::Kind::Other, *store_.failures_.write});
    store_.secrets_[key_] = std::string(secret);
    return {};
  }
  std::expected<void, CredentialError> remove() override {
    std::lock_guard lock(store_.mutex_);
    if (store_.failures_.remove)
      return std::unexpected(CredentialError{CredentialError::Kind::Other, *store_.failures_.remove});
    if (store_.secrets_.erase(key_) == 0)
      return std::unexpected(CredentialError{CredentialError::Kind::NoEntry, "no entry"});
    return {};
  }

 private:
  MemoryCredentialStore& store_;
  std::pair<std::string, std::string> key_;
};

std::expected<std::unique_ptr<CredentialEntry>, std::string> MemoryCredentialStore::open_entry(std::string_view service,
                                                                                                std::string_view user) {
  std::lock_guard lock(mutex_);
  if (failures_.open) return std::unexpected(*failures_.open);
  return std::make_unique<Entry>(*this, std::string(service), std::string(user));
}

std::optional<std::string> MemoryCredentialStore::secret(std::string_view service, std::string_view user) const {
  std::lock_guard lock(mutex_);
  const auto it = secrets_.find({std::string(service), std::string(user)});
  if (it == secrets_.end()) return std::nullopt;
  return it->second;
}

void MemoryCredentialStore::set_secret(std::string_view service, std::string_view user, std::string secret) {
  std::lock_guard lock(mutex_);
  secrets_[{std::string(service), std::string(user)}] = std::move(secret);
}

void MemoryCredentialStore::set_failures(Failures failures) {
  std::lock_guard lock(mutex_);
  failures_ = std::move(failures);
}

// ---- stored session ----------------------------------------------------------------

StoredSession StoredSession::from_token(const SessionGrant& grant, AuthClock& clock) {
  const std::uint64_t now = clock.unix_seconds().value_or(0);
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t expires_at = grant.expires_in > max - now ? max : now + grant.expires_in;
  return StoredSession{.access_token = grant.token, .refresh_token = grant.refresh_token, .expires_at = expires_at};
}

bool StoredSession::expires_soon(AuthClock& clock) const {
  const std::uint64_t now = clock.unix_seconds().value_or(0);
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  return (now > max - 60 ? max : now + 60) >= expires_at;
}

std::expected<std::string, std::string> stored_session_text(const StoredSession& session) {
  if (!is_valid_utf8(session.access_token) || !is_valid_utf8(session.refresh_token))
    return std::unexpected(std::string("a token is not valid UTF-8"));
  return fmt::format(R"({{"access_token":{},"refresh_token":{},"expires_at":{}}})",
                     json::Value(session.access_token).dump(), json::Value(session.refresh_token).dump(),
                     session.expires_at);
}

json::Result<StoredSession> read_stored_session(const json::Value& node) {
  auto r = MORVANE_TRY(json::RecordReader::open(node, "StoredSession", 3));
  StoredSession out;
  out.access_token = MORVANE_TRY(r.required("access_token", json::read_string));
  out.refresh_token = MORVANE_TRY(r.required("refresh_token", json::read_string));
  out.expires_at = MORVANE_TRY(r.required("expires_at", json::read_u64));
  return out;
}

CloudResult<std::unique_ptr<CredentialEntry>> session_entry(CredentialStore& store) {
  auto entry = store.open_entry(session_service, session_user);
  if (!entry) return std::unexpected(CloudError::io(models::IoError::other("keychain unavailable: " + entry.error())));
  return std::move(*entry);
}

std::optional<StoredSession> load_stored_session(CredentialStore& store) {
  auto entry = session_entry(store);
  if (!entry) {
    log::warn(kLogTarget, fmt::format("keychain unavailable, treating as signed out: {}", entry.error().message()));
    return std::nullopt;
  }
  auto text = (*entry)->read();
  if (!text) {
    if (text.error().kind == CredentialError::Kind::NoEntry) return std::nullopt;
    log::warn(kLogTarget, fmt::format("keychain read failed, treating as signed out: {}", text.error().message()));
    return std::nullopt;
  }
  auto session = read_answer(*text, read_stored_session);
  if (!session) {
    log::warn(kLogTarget, fmt::format("stored session unreadable, treating as signed out: {}",
                                        redact_parse_message(session.error().text)));
    return std::nullopt;
  }
  return std::move(*session);
}

CloudResult<void> store_session(const StoredSession& session, CredentialStore& store) {
  auto text = stored_session_text(session);
  if (!text) return std::unexpected(CloudError::bad_response("session serialize: " + text.error()));
  auto entry = MORVANE_TRY(session_entry(store));
  const std::size_t units = utf16_length(*text);
  if (units > session_secret_limit_utf16)
    return std::unexpected(CloudError::io(models::IoError::invalid_input(
        fmt::format("keychain write: the session takes {} UTF-16 code units, the credential store at most {}", units,
                    session_secret_limit_utf16))));
  if (auto written = entry->write(*text); !written)
    return std::unexpected(CloudError::io(models::IoError::other("keychain write: " + written.error().message())));
  return {};
}

void delete_stored_session(CredentialStore& store) {
  auto entry = session_entry(store);
  if (!entry) return;
  auto removed = (*entry)->remove();
  if (!removed && removed.error().kind != CredentialError::Kind::NoEntry)
    log::warn(kLogTarget, fmt::format("keychain delete failed: {}", removed.error().message()));
}

// ---- access token ----------------------------------------------------------------

std::expected<std::string, std::string> current_access_token(CredentialStore& store, AuthClock& clock,
                                                             const EndpointSources& sources) {
  auto session = load_stored_session(store);
  if (!session) return std::unexpected(std::string(not_signed_in_text));
  if (!session->expires_soon(clock)) return std::move(session->access_token);
  auto grant = refresh_session(auth_base_url(sources), session->refresh_token, clock);
  if (!grant) return std::unexpected(fmt::format("Session expired — sign in again. ({})", grant.error().message()));
  StoredSession fresh = StoredSession::from_token(*grant, clock);
  if (auto stored = store_session(fresh, store); !stored)
    log::warn(kLogTarget, fmt::format("keychain store after refresh failed: {}", stored.error().message()));
  return std::move(fresh.access_token);
}

}  // namespace morvane::cloud
