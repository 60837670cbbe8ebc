#pragma once
// Cache ids and where the disk caches live.
//
// Twelve caches have a fixed id, label, kind and tier (`CACHE_DESCRIPTORS`).
// `StorageLayout` places the eight disk caches: each in its own directory
// under one storage root, unless the settings move one elsewhere (an
// override). Paths are normalised lexically; overlaps are refused lexically by
// `set_override` and again on the real file system by
// `validate_physical_layout`, which sees through links and "..".
//
// Plain values and free functions; any thread. The running program shares
// one layout through `SharedStorageLayout` (storage/shared_layout.hpp).

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/error_variant.hpp"
#include "models/file_ops.hpp"
#include "settings/settings.hpp"

namespace morvane::storage {

using CacheId = std::uint8_t;
inline constexpr CacheId cache_count = 12;
inline constexpr CacheId no_cache = 255;  // where a byte must carry "no cache"

enum class CacheTier : std::uint8_t { Memory = 0, Disk = 1 };
enum class CacheKind : std::uint8_t { Disposable = 0, Redownloadable = 1, UserData = 2 };

std::string_view cache_tier_text(CacheTier tier);  // "memory", "disk"
std::string_view cache_kind_text(CacheKind kind);  // "disposable", "redownloadable", "user_data"

struct CacheDescriptor {
  std::optional<std::string_view> directory;  // none for memory caches
  std::string_view label;
  CacheId id;
  std::string_view id_text;
  CacheKind kind;
  CacheTier tier;
};

extern const std::array<CacheDescriptor, cache_count> CACHE_DESCRIPTORS;

// Exact and case-sensitive: "ai_models" is 6, "ai-models" nothing.
std::optional<CacheId> parse_cache_id(std::string_view text);
// The id string; "unknown" for an id outside 0..11.
std::string_view cache_id_text(CacheId id);
const CacheDescriptor* cache_descriptor(CacheId id);

// A lower failure's text inside a storage message takes at most this many
// bytes.
inline constexpr std::size_t message_detail_bytes = 256;

// `text` when it fits `message_detail_bytes`; otherwise the longest start
// that leaves room for "..." and ends where a character ends, then "...".
std::string truncate_for_message(std::string_view text);

struct StorageErrorCases {
  // The cases in their order.
  enum class Kind : std::uint8_t {
    Cancelled,
    NotAbsolute,
    DangerousPath,
    UnknownCacheOverride,
    NoDiskPath,
    DuplicateOverride,
    Overlap,
    RootIsSymlink,
    RootNotDirectory,
    SourceMissing,
    DestinationExists,
    SourceDestinationOverlap,
    UnsupportedFileType,
    UsageOverflow,
    TempDirExhausted,
    Io,
    Persist,
    PersistRollback,
    TempCleanup,
    CommittedCleanup,
  };

  struct Cancelled {};
  struct NotAbsolute { std::string label; };
  struct DangerousPath { std::string reason; };
  struct UnknownCacheOverride {};
  struct NoDiskPath { CacheId id = no_cache; };
  struct DuplicateOverride { CacheId id = no_cache; };
  struct Overlap { CacheId first = no_cache; CacheId second = no_cache; };
  struct RootIsSymlink {};
  struct RootNotDirectory {};
  struct SourceMissing {};
  struct DestinationExists {};
  struct SourceDestinationOverlap {};
  struct UnsupportedFileType {};
  struct UsageOverflow {};
  struct TempDirExhausted {};
  struct Io { std::string operation; std::string error; };
  struct Persist { std::string text; };
  struct PersistRollback { std::string text; std::string rollback; };
  struct TempCleanup { std::string text; std::string cleanup; };
  struct CommittedCleanup { std::string text; };

  using Variant = std::variant<Cancelled, NotAbsolute, DangerousPath, UnknownCacheOverride, NoDiskPath,
                               DuplicateOverride, Overlap, RootIsSymlink, RootNotDirectory, SourceMissing,
                               DestinationExists, SourceDestinationOverlap, UnsupportedFileType, UsageOverflow,
                               TempDirExhausted, Io, Persist, PersistRollback, TempCleanup, CommittedCleanup>;
};

class StorageError : public ErrorVariant<StorageError, StorageErrorCases> {
 public:
  using ErrorVariant::ErrorVariant;

  // The case of `kind` with empty texts and no cache ids.
  static StorageError simple(Kind kind);
  static StorageError not_absolute(std::string label) { return NotAbsolute{std::move(label)}; }
  static StorageError dangerous(std::string reason) { return DangerousPath{std::move(reason)}; }
  static StorageError no_disk_path(CacheId id) { return NoDiskPath{id}; }
  static StorageError duplicate_override(CacheId id) { return DuplicateOverride{id}; }
  static StorageError overlap(CacheId first, CacheId second) { return Overlap{first, second}; }
  // The error's text cut by `truncate_for_message`.
  static StorageError io(std::string operation, const models::IoError& error);
  static StorageError persist(std::string text) { return Persist{std::move(text)}; }
  static StorageError persist_rollback(std::string text, std::string rollback) {
    return PersistRollback{std::move(text), std::move(rollback)};
  }
  static StorageError temp_cleanup(std::string text, std::string cleanup) {
    return TempCleanup{std::move(text), std::move(cleanup)};
  }
  static StorageError committed_cleanup(std::string text) { return CommittedCleanup{std::move(text)}; }

  std::string message() const;
};

template <class T>
using StorageResult = std::expected<T, StorageError>;

// $XDG_DATA_HOME, else $HOME/.local/share, else the temporary folder, joined
// with "Morvane". Also the base of the draft store.
std::filesystem::path default_data_root();

// Lexical: "." dropped, ".." removes the last name (never above the root),
// repeated and trailing separators vanish. Absolute means a leading "/".
StorageResult<std::filesystem::path> normalize_storage_path(const std::filesystem::path& path, std::string_view label,
                                                            bool allow_root);

// Equal, or one inside the other, comparing whole components.
bool paths_overlap(const std::filesystem::path& a, const std::filesystem::path& b);

class StorageLayout {
 public:
  static StorageResult<StorageLayout> create(const std::filesystem::path& root);

  const std::filesystem::path& root() const { return root_; }
  const std::map<CacheId, std::filesystem::path>& overrides() const { return overrides_; }

  // Moves one disk cache elsewhere; returns the override it replaced.
  StorageResult<std::optional<std::filesystem::path>> set_override(CacheId id, const std::filesystem::path& path);

  friend bool operator==(const StorageLayout&, const StorageLayout&) = default;

 private:
  explicit StorageLayout(std::filesystem::path root) : root_(std::move(root)) {}
  std::filesystem::path root_;
  std::map<CacheId, std::filesystem::path> overrides_;
};

// None for a memory cache; the override, else root / directory name.
std::optional<std::filesystem::path> disk_cache_path(const StorageLayout& layout, CacheId id);

StorageResult<StorageLayout> storage_layout_from_settings(const settings::StorageSettings& settings);

// The directory a cache path really is on disk: the nearest existing
// ancestor resolved through links, with the missing names appended.
StorageResult<std::filesystem::path> physical_cache_root(const std::filesystem::path& path);

StorageResult<void> validate_physical_layout(const StorageLayout& layout);

}  // namespace morvane::storage
