#pragma once
// Unpacking a template bundle (a tar archive) into its install directory,
// all or nothing.
//
// A bundle holds "bundle.json", "template.morvanet" and a "media" tree. Only
// those paths are accepted, each made of plain relative components (no root,
// no "..", no leading "."), and only regular files and directories: a link of
// either kind, a device or anything else refuses the whole bundle. The number
// of entries and the total unpacked size are capped, so a hostile archive
// cannot fill the disk.
//
// Entries are unpacked into a fresh sibling of the destination
// (".morvane-bundle-<pid>-<n>") which replaces the destination directory only
// when every entry is in; on any failure the sibling is deleted, so a refused
// bundle leaves nothing behind and an earlier install stays as it was.
// Staging siblings left by imports whose process is gone are removed first
// (models/stale_temporaries.hpp). The
// caller's thread does everything; concurrent unpacks use distinct siblings.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "models/error.hpp"
#include "models/file_ops.hpp"

namespace morvane::models {

struct BundleLimits {
  std::uint64_t max_entries = 10'000;
  std::uint64_t max_unpacked_bytes = std::uint64_t{8} << 30;  // 8 GiB
};

// The largest bundle file worth opening under `limits`: the unpacked bytes
// plus generous room for the archive's own headers and padding.
std::uint64_t max_bundle_file_bytes(const BundleLimits& limits);

// Whether a stored entry path may be unpacked: "bundle.json",
// "template.morvanet", or "media" followed by plain components. Paths compare
// component by component, so "media//a.wav" and "media/./a.wav" pass but
// "./media/a.wav" does not.
bool bundle_entry_path_allowed(std::string_view path);

// Unpacks `bundle` so that `destination` holds exactly its entries. Every
// failure is `ModelError::InvalidProjectFile`: "bundle refused: ..." for an
// entry or size the rules refuse, otherwise the archive's or file system's
// own message.
//
// `prepare`, when given, runs on the complete staging directory before it is
// installed (to check and rewrite what was unpacked); its failure refuses the
// bundle like any other, leaving nothing behind.
using BundleStagingStep = std::function<ModelResult<void>(const std::filesystem::path& staging)>;
ModelResult<void> unpack_template_bundle(const std::filesystem::path& bundle,
                                         const std::filesystem::path& destination, const BundleLimits& limits = {},
                                         FileOps& ops = posix_file_ops(), const BundleStagingStep& prepare = {});

}  // namespace morvane::models
