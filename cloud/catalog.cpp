#include "cloud/catalog.hpp"

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/log.hpp"
#include "core/utf8.hpp"
#include "models/project_file.hpp"

namespace morvane::cloud {

namespace {

constexpr std::string_view kLogTarget = "morvane_cloud::catalog";

struct CachedCopy {
  std::string etag;
  std::string body;
};

// The cached copy, or none when the file is missing, unreadable, not UTF-8
// or holds no line feed.
std::optional<CachedCopy> read_cached_copy(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !is_valid_utf8(text)) return std::nullopt;
  const std::size_t line_end = text.find('\n');
  if (line_end == std::string::npos) return std::nullopt;
  return CachedCopy{text.substr(0, line_end), text.substr(line_end + 1)};
}

void write_cached_copy(const std::filesystem::path& path, std::string_view etag, std::string_view body) {
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  std::string content;
  content.reserve(etag.size() + 1 + body.size());
  for (char c : etag)
    if (c != '\n') content += c;
  content += '\n';
  content += body;
  // Failures leave the previous copy in place; the fetched catalogue is
  // returned all the same.
  (void)models::write_project_atomically(path, content);
}

}  // namespace

json::Result<CatalogKind> read_catalog_kind(const json::Value& node) {
  static constexpr std::array<std::pair<std::string_view, CatalogKind>, 6> names{{
      {"template", CatalogKind::Template},
      {"text_preset", CatalogKind::TextPreset},
      {"sfx", CatalogKind::Sfx},
      {"lut", CatalogKind::Lut},
      {"lottie", CatalogKind::Lottie},
      {"skill", CatalogKind::Skill},
  }};
  const std::string text = MORVANE_TRY(json::read_string(node));
  for (const auto& [name, kind] : names)
    if (name == text) return kind;
  return CatalogKind::Unknown;
}

json::Result<CatalogEntry> read_catalog_entry(const json::Value& node) {
  auto r = MORVANE_TRY(json::RecordReader::open(node, "CatalogEntry", 14));
  CatalogEntry out;
  out.id = MORVANE_TRY(r.required("id", json::read_string));
  out.kind = MORVANE_TRY(r.required("kind", read_catalog_kind));
  out.name = MORVANE_TRY(r.required("name", json::read_string));
  out.category = MORVANE_TRY(r.with_default("category", json::read_string, std::string()));
  out.tags = MORVANE_TRY(r.with_default("tags", json::read_string_list, std::vector<std::string>()));
  out.file_url = MORVANE_TRY(r.required("file_url", json::read_string));
  out.preview_url = MORVANE_TRY(r.optional_or_absent("preview_url", json::read_string));
  out.size_bytes = MORVANE_TRY(r.with_default("size_bytes", json::read_u64, std::uint64_t{0}));
  out.checksum_sha256 = MORVANE_TRY(r.with_default("checksum_sha256", json::read_string, std::string()));
  out.min_schema_version = MORVANE_TRY(r.optional_or_absent("min_schema_version", json::read_u32));
  out.author = MORVANE_TRY(r.with_default("author", json::read_string, std::string()));
  out.license = MORVANE_TRY(r.with_default("license", json::read_string, std::string()));
  out.duration_seconds = MORVANE_TRY(r.optional_or_absent("duration_seconds", json::read_f64));
  out.slot_count = MORVANE_TRY(r.optional_or_absent("slot_count", json::read_u32));
  return out;
}

json::Result<CatalogResponse> read_catalog_response(const json::Value& node) {
  auto r = MORVANE_TRY(json::RecordReader::open(node, "CatalogResponse", 1));
  CatalogResponse out;
  out.entries = MORVANE_TRY(r.required("entries", [](const json::Value& list) {
    return json::read_list(list, read_catalog_entry);
  }));
  return out;
}

CloudResult<CatalogResponse> fetch_catalog(const CloudClient& client, std::string_view catalog_path,
                                           std::string_view cache_name) {
  const std::string url = url_context(client.url_for(catalog_path));
  std::optional<std::filesystem::path> cache_path;
  if (client.catalog_cache_dir()) cache_path = *client.catalog_cache_dir() / "catalogs" / cache_name;
  std::optional<CachedCopy> cached;
  if (cache_path) cached = read_cached_copy(*cache_path);

  CloudRequest request = CloudRequest::get(std::string(catalog_path));
  if (cached && !cached->etag.empty()) request.headers.emplace_back("If-None-Match", cached->etag);

  bool body_failed = false;
  auto response = client.send(request, &body_failed);
  if (!response) {
    const CloudError& error = response.error();
    // A body that could not be read is not the service being away: no stale copy.
    const bool service_failed = !body_failed;
    if (service_failed && cached) {
      if (auto stale = read_answer(cached->body, read_catalog_response)) {
        log::debug(kLogTarget, fmt::format("serving stale catalog {} after: {}", cache_name, error.message()));
        return std::move(*stale);
      }
    }
    return std::unexpected(error);
  }

  if (response->status == 304) {
    if (!cached) return std::unexpected(CloudError::bad_response(fmt::format("{}: not modified, but no cached copy exists", url)));
    auto stale = read_answer(cached->body, read_catalog_response);
    if (!stale) return std::unexpected(CloudError::bad_response(fmt::format("{}: stale cache: {}", url, stale.error().text)));
    return std::move(*stale);
  }

  const std::string text = utf8_lossy(response->body);
  auto catalog = read_answer(text, read_catalog_response);
  if (!catalog) return std::unexpected(CloudError::bad_response(fmt::format("{}: {}", url, catalog.error().text)));
  if (cache_path) write_cached_copy(*cache_path, response->etag.value_or(""), text);
  return std::move(*catalog);
}

CloudResult<CatalogResponse> fetch_text_presets_catalog(const CloudClient& client) {
  return fetch_catalog(client, "/v1/assets/text-presets", "text-presets.json");
}
CloudResult<CatalogResponse> fetch_sfx_catalog(const CloudClient& client) {
  return fetch_catalog(client, "/v1/assets/sfx", "sfx.json");
}
CloudResult<CatalogResponse> fetch_lut_catalog(const CloudClient& client) {
  return fetch_catalog(client, "/v1/assets/luts", "luts.json");
}
CloudResult<CatalogResponse> fetch_lottie_catalog(const CloudClient& client) {
  return fetch_catalog(client, "/v1/assets/lottie", "lottie.json");
}
CloudResult<CatalogResponse> fetch_templates_catalog(const CloudClient& client) {
  return fetch_catalog(client, "/v1/templates", "templates.json");
}

}  // namespace morvane::cloud
