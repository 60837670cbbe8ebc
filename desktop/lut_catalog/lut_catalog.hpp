#pragma once
// The LUT catalogue's worker ("morvane-luts"). Each load request fetches the
// catalogue and makes sure every listed LUT sits in the `luts` cache as
// "<id>.cube" with the catalogue's SHA-256 (a file that passes is reused; a
// missing or failing one is downloaded and checked again), swaps the whole
// `LutRegistry` that the `set_clip_lut` handler reads and posts the list and
// the load state to the LUT members of the inspector's global.
//
// The worker thread owns everything below except the registry, which it
// shares with the UI thread and locks only to swap in a finished map, and the
// state record, which lives on the UI thread and is written only by the
// closures the worker posts. The storage layout's read side is held for the
// whole load, downloads and posting included.

#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "desktop/catalog_worker/catalog_worker.hpp"

namespace morvane::desktop::lut_catalog {

inline constexpr std::string_view thread_name = "morvane-luts";

// Catalogue id to the absolute path of its verified file.
using LutRegistry = catalogs::CatalogRegistry<std::filesystem::path>;

struct LutRow {
  std::string id;
  std::string name;
  friend bool operator==(const LutRow&, const LutRow&) = default;
};

// The LUT members of the inspector's UI global, on the UI thread.
struct InspectorLutState {
  std::vector<LutRow> lut_items;
  std::string lut_status = "idle";
  std::string lut_message;
};

std::vector<LutRow> collect_lut_rows(std::vector<std::pair<std::string, std::string>> pairs);

struct LutWorker {
  catalogs::CatalogServices services;
  UiHandle<InspectorLutState> window;
  LutRegistry registry;
  std::string base_url;
};

void post_lut_status(const LutWorker& worker, std::string status, std::string message);
void load_lut_catalog(const LutWorker& worker);

std::expected<catalogs::CatalogWorkerHandle<catalogs::CatalogLoadRequest>, std::string> spawn_lut_worker(
    UiHandle<InspectorLutState> window, LutRegistry registry, catalogs::CatalogServices services);

// The handler of `InspectorState.load_luts`.
inline std::function<void()> load_luts_handler(Sender<catalogs::CatalogLoadRequest> sender) {
  return catalogs::catalog_load_handler(std::move(sender));
}

}  // namespace morvane::desktop::lut_catalog
