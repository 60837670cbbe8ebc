#include "settings/page_save.hpp"

namespace morvane::settings {

PageSaveOutcome save_page_settings(OperationGate& gate, const PageSettings& values, models::FileOps& ops) {
  using Kind = PageSaveOutcome::Kind;
  auto guard = gate.try_enter();
  if (!guard) {
    return {Kind::Refused, false, {},
            guard.error() == GateRefusal::Busy ? "a cache operation is in progress; settings were not saved"
                                               : "cache operation coordination is unavailable; settings were not saved"};
  }
  auto loaded = load_settings(values.path);
  if (!loaded) return {Kind::Failed, false, "load", std::move(loaded).error()};
  Settings settings = std::move(*loaded);
  settings.ai.base_url = values.base_url;
  settings.ai.model = values.model;
  settings.ai.api_key = values.api_key;
  settings.ai.api_key_env = values.api_key_env;
  settings.ai.api_protocol = values.api_protocol;
  settings.ai.reasoning_summary = values.reasoning_summary;
  settings.ai.use_account = values.use_account;
  settings.theme = values.theme;
  settings.storage.download_quota_mib = values.download_quota_mib;
  if (auto saved = save_settings(values.path, settings, ops); !saved)
    return {Kind::Failed, false, "save", std::move(saved).error()};
  return {Kind::Saved, ai_provider_configured(settings.ai), {}, {}};
}

}  // namespace morvane::settings
