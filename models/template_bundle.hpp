#pragma once
// Template bundles: a tar archive with "bundle.json" (the manifest),
// "template.morvanet" (the template file) and a "media" tree, as downloaded by
// the templates catalogue.
//
// Bundles come from the network, so the import trusts nothing in them: the
// unpacker's entry rules and caps apply (template_bundle_unpack.hpp), every
// media, LUT and Lottie path the template names must be a plain relative
// path inside the unpacked tree, and the whole bundle is staged in a sibling
// of the destination that replaces it only once everything checked out. A
// refused bundle leaves nothing behind. Runs on the caller's thread.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "models/error.hpp"
#include "models/file_ops.hpp"
#include "models/template.hpp"
#include "models/template_bundle_unpack.hpp"

namespace morvane::models {

inline constexpr std::uint32_t highest_bundle_format = 1;
inline constexpr std::uint32_t supported_template_schema = 2;

struct BundleManifest {
  std::uint32_t format_version = 1;
  std::string name;
  std::uint32_t min_schema_version = 2;

  friend bool operator==(const BundleManifest&, const BundleManifest&) = default;

  // Object (a repeated key is a duplicate field) or array of the three values.
  static json::Result<BundleManifest> from_text(std::string_view text);
};

// The manifest of the bundle at `path`; "invalid project file: ..." when the
// archive has none ("not a template bundle: no bundle.json") or it is bad
// ("bad bundle manifest: ...").
ModelResult<BundleManifest> read_bundle_manifest(const std::filesystem::path& path);

// Unpacks the bundle into `destination` (replacing an earlier install only on
// success) and returns its template with every media, LUT and Lottie path
// made absolute (inside the install folder); the
// installed "template.morvanet" holds the same paths and the current header.
ModelResult<Template> import_template_bundle(const std::filesystem::path& bundle,
                                             const std::filesystem::path& destination,
                                             const BundleLimits& limits = {}, FileOps& ops = posix_file_ops());

}  // namespace morvane::models
