#include "models/template_bundle.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "core/error.hpp"
#include "models/archive_reader.hpp"

namespace morvane::models {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kArchiveReadBuffer = 8192;
// A manifest is three small values; anything near this size is not one.
constexpr std::size_t kMaxManifestBytes = 1 << 20;
constexpr std::string_view kManifestEntry = "bundle.json";
constexpr std::string_view kTemplateEntry = "template.morvanet";

ModelError failed(std::string text) { return ModelError::InvalidProjectFile{std::move(text)}; }

// The components of a relative path made only of plain names; empty pieces
// (doubled or trailing separators) are skipped. Nothing for an absolute
// path, a "." or ".." anywhere, or no name at all.
std::optional<std::vector<std::string_view>> plain_relative(std::string_view path) {
  if (path.empty() || path.front() == '/') return std::nullopt;
  std::vector<std::string_view> out;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view piece = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (piece.empty()) continue;
    if (piece == "." || piece == "..") return std::nullopt;
    out.push_back(piece);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

bool names_manifest(std::string_view stored) {
  const auto components = plain_relative(stored);
  return components && components->size() == 1 && (*components)[0] == kManifestEntry;
}

ModelResult<std::string> read_entry_text(archive* reader, archive_entry* entry) {
  if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > static_cast<la_int64_t>(kMaxManifestBytes))
    return std::unexpected(failed(fmt::format("bundle refused: {} is larger than {} bytes", kManifestEntry,
                                              kMaxManifestBytes)));
  std::string text;
  char buffer[kArchiveReadBuffer];
  while (true) {
    const la_ssize_t n = archive_read_data(reader, buffer, sizeof buffer);
    if (n == 0) return text;
    if (n < 0) return std::unexpected(failed(archive_message(reader)));
    if (text.size() + static_cast<std::size_t>(n) > kMaxManifestBytes)
      return std::unexpected(failed(fmt::format("bundle refused: {} is larger than {} bytes", kManifestEntry,
                                                kMaxManifestBytes)));
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

// A path the template names must stay inside the unpacked tree.
Status<ModelError> check_inside(std::string_view what, std::string_view path) {
  if (plain_relative(path)) return {};
  return std::unexpected(
      failed(fmt::format("bundle refused: template {} path {} is not inside the bundle", what, path)));
}

Status<ModelError> check_template_paths(const Template& t) {
  for (const auto& [id, source] : t.project.media_pool) MORVANE_TRY_VOID(check_inside("media", source.path.native()));
  for (const auto& [track_id, track] : t.project.timeline.tracks) {
    for (const auto& [clip_id, clip] : track.clips) {
      if (clip.lut) MORVANE_TRY_VOID(check_inside("LUT", clip.lut->path));
      const auto* generated = clip.content.get_if<ClipSource::Generated>();
      if (generated == nullptr) continue;
      if (const auto* lottie = generated->generator.get_if<Generator::Lottie>())
        MORVANE_TRY_VOID(check_inside("Lottie", lottie->path));
    }
  }
  return {};
}

// LUT and Lottie files are read by path like media, so they too must name
// the install folder rather than whatever the working directory is.
void make_look_paths_absolute(Template& t, const fs::path& installed) {
  for (auto& [track_id, track] : t.project.timeline.tracks) {
    for (auto& [clip_id, clip] : track.clips) {
      if (clip.lut) clip.lut->path = (installed / clip.lut->path).string();
      auto* generated = clip.content.get_if<ClipSource::Generated>();
      if (generated == nullptr) continue;
      if (auto* lottie = generated->generator.get_if<Generator::Lottie>())
        lottie->path = (installed / lottie->path).string();
    }
  }
}

}  // namespace

json::Result<BundleManifest> BundleManifest::from_text(std::string_view text) {
  const json::Value tree = MORVANE_TRY(json::parse(text, json::ParseOptions{.reject_duplicate_keys = true}));
  auto r = MORVANE_TRY(json::RecordReader::open(tree, "BundleManifest", 3));
  BundleManifest out;
  out.format_version = MORVANE_TRY(r.required("format_version", json::read_u32));
  out.name = MORVANE_TRY(r.required("name", json::read_string));
  out.min_schema_version = MORVANE_TRY(r.required("min_schema_version", json::read_u32));
  return out;
}

ModelResult<BundleManifest> read_bundle_manifest(const fs::path& path) {
  auto opened = open_tar_archive(path, max_bundle_file_bytes(BundleLimits{}));
  if (!opened) return std::unexpected(failed(std::move(opened).error()));
  archive* reader = opened->reader.get();
  while (true) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader, &entry);
    if (status == ARCHIVE_EOF) return std::unexpected(failed("not a template bundle: no bundle.json"));
    if (status < ARCHIVE_WARN) return std::unexpected(failed(archive_message(reader)));
    const char* stored = archive_entry_pathname(entry);
    if (stored == nullptr || !names_manifest(stored)) continue;
    const std::string text = MORVANE_TRY(read_entry_text(reader, entry));
    auto manifest = BundleManifest::from_text(text);
    if (!manifest) return std::unexpected(failed(fmt::format("bad bundle manifest: {}", manifest.error().text)));
    return std::move(*manifest);
  }
}

ModelResult<Template> import_template_bundle(const fs::path& bundle, const fs::path& destination,
                                             const BundleLimits& limits, FileOps& ops) {
  const BundleManifest manifest = MORVANE_TRY(read_bundle_manifest(bundle));
  if (manifest.format_version > highest_bundle_format)
    return std::unexpected(failed(fmt::format("bundle format v{} is newer than this build supports (v{})",
                                              manifest.format_version, highest_bundle_format)));
  if (manifest.min_schema_version > supported_template_schema)
    return std::unexpected(failed(fmt::format("template requires a newer Morvane (schema v{}, this build supports v{})",
                                              manifest.min_schema_version, supported_template_schema)));

  std::error_code ec;
  const fs::path installed = fs::absolute(destination, ec);
  if (ec) return std::unexpected(failed(ec.message()));

  std::optional<Template> result;
  auto prepare = [&](const fs::path& staging) -> ModelResult<void> {
    Template t = MORVANE_TRY(load_template(staging / kTemplateEntry));
    MORVANE_TRY_VOID(check_template_paths(t));
    for (auto& [id, source] : t.project.media_pool) source.path = installed / source.path;
    make_look_paths_absolute(t, installed);
    auto written = t.to_json(staging / kTemplateEntry, ops);
    if (!written) return std::unexpected(failed(written.error().text));
    result = std::move(t);
    return {};
  };
  MORVANE_TRY_VOID(unpack_template_bundle(bundle, destination, limits, ops, prepare));
  return std::move(*result);
}

}  // namespace morvane::models
