#pragma once
// The asset catalogues (text presets, sound effects, LUTs, Lottie stickers,
// templates): one JSON document each, fetched through a session-less
// `CloudClient` and kept on disk with its ETag, so that an unchanged catalogue
// costs a 304 and the stored copy serves while the service cannot be reached.
//
// Cache file: <catalog_cache_dir>/catalogs/<name>, holding the ETag (line
// feeds removed), one line feed and the body text. It is replaced atomically.
//
// Blocking; each catalogue is fetched by its own worker thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/client.hpp"
#include "cloud/error.hpp"
#include "core/json.hpp"

namespace morvane::cloud {

enum class CatalogKind : std::uint8_t { Template, TextPreset, Sfx, Lut, Lottie, Skill, Unknown };

struct CatalogEntry {
  std::string id;
  CatalogKind kind = CatalogKind::Unknown;
  std::string name;
  std::string category;
  std::vector<std::string> tags;
  std::string file_url;
  std::optional<std::string> preview_url;
  std::uint64_t size_bytes = 0;
  std::string checksum_sha256;
  std::optional<std::uint32_t> min_schema_version;
  std::string author;
  std::string license;
  std::optional<double> duration_seconds;
  std::optional<std::uint32_t> slot_count;
  friend bool operator==(const CatalogEntry&, const CatalogEntry&) = default;
};

struct CatalogResponse {
  std::vector<CatalogEntry> entries;
  friend bool operator==(const CatalogResponse&, const CatalogResponse&) = default;
};

// Any text other than the known kinds reads as `Unknown`.
json::Result<CatalogKind> read_catalog_kind(const json::Value& node);
json::Result<CatalogEntry> read_catalog_entry(const json::Value& node);
json::Result<CatalogResponse> read_catalog_response(const json::Value& node);

CloudResult<CatalogResponse> fetch_catalog(const CloudClient& client, std::string_view catalog_path,
                                           std::string_view cache_name);

CloudResult<CatalogResponse> fetch_text_presets_catalog(const CloudClient& client);
CloudResult<CatalogResponse> fetch_sfx_catalog(const CloudClient& client);
CloudResult<CatalogResponse> fetch_lut_catalog(const CloudClient& client);
CloudResult<CatalogResponse> fetch_lottie_catalog(const CloudClient& client);
CloudResult<CatalogResponse> fetch_templates_catalog(const CloudClient& client);

}  // namespace morvane::cloud
