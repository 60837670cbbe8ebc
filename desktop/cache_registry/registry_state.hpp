#pragma once
// What every copy of a `CacheRegistry` shares. Internal to the registry's
// own files.

#include <filesystem>
#include <memory>

#include "desktop/cache_registry/registry.hpp"

namespace morvane::cache_registry {

struct CacheRegistry::State {
  // `PreviewWorkerHandle::send` only reads its sender, so one handle serves
  // every thread.
  mutable PreviewWorkerHandle worker;
  storage::SharedStorageLayout layout;
  UiCacheAccess ui;
  std::shared_ptr<cloud::DownloadCache> downloads;
  std::filesystem::path drafts;
  RegistryLimits limits;
  RegistryTestHooks hooks;
  mutable settings::OperationGate gate;
};


}  // namespace morvane::cache_registry
