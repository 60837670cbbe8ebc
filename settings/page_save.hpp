#pragma once
// The settings page's save: its nine values are applied to the file as it is
// now on disk, everything else in the file staying as it is. Runs under the
// cache operation gate, which it only tries.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "models/file_ops.hpp"
#include "settings/operation_gate.hpp"
#include "settings/settings.hpp"

namespace morvane::settings {

struct PageSettings {
  std::string base_url;
  std::string model;
  std::optional<std::string> api_key;
  std::optional<std::string> api_key_env;
  ApiProtocol api_protocol = ApiProtocol::ChatCompletions;
  SummaryMode reasoning_summary = SummaryMode::Auto;
  bool use_account = false;
  Theme theme = Theme::DarkBlue;
  std::uint64_t download_quota_mib = default_download_quota_mib;
  std::filesystem::path path;  // the settings file
};

struct PageSaveOutcome {
  enum class Kind { Saved, Failed, Refused };
  Kind kind = Kind::Failed;
  bool ai_provider_configured = false;  // Saved
  std::string stage;                    // Failed: "load" or "save"
  std::string error;                    // Failed and Refused
};

PageSaveOutcome save_page_settings(OperationGate& gate, const PageSettings& values,
                                   models::FileOps& ops = models::posix_file_ops());

}  // namespace morvane::settings
