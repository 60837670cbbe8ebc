#pragma once
// Matching missing media against a folder the user chose: the preview
// worker's folder relink and the relink dialog share this list. A pure
// function apart from the file-existence check it is given.

#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "models/ids.hpp"
#include "models/media.hpp"

namespace morvane::desktop {

// A file name a folder can hold: not empty, ".", or "..".
bool has_relink_file_name(const std::filesystem::path& path);

struct RelinkMatch {
  models::MediaId id;
  std::filesystem::path candidate;
};

// For each media whose file does not exist: the chosen folder joined with
// its file name, kept when that exists. Media without a usable file name are
// skipped (a path ending in ".." names no file).
std::vector<RelinkMatch> collect_folder_relink_matches(
    std::span<const models::MediaSource* const> pool, const std::filesystem::path& folder,
    const std::function<bool(const std::filesystem::path&)>& exists);

}  // namespace morvane::desktop
