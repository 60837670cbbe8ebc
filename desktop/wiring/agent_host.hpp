#pragma once
// What start-up hands the assistant thread: the host tools of each prompt
// (app, project, job and system), the media sense tools, the sandbox's
// render context and the settings path.

#include <filesystem>
#include <memory>
#include <optional>

#include "desktop/agent/run.hpp"
#include "desktop/cache_registry/registry.hpp"
#include "desktop/preview_worker/handle.hpp"
#include "desktop/wiring/app_control_ui.hpp"
#include "desktop/wiring/main_window.hpp"
#include "engine/render_context.hpp"
#include "jobs/job_registry.hpp"

namespace morvane::desktop::app {

struct ProgramAgentHost {
  agent::AgentHostContext context;
  // The app tools' window binding. The caller keeps it on the UI thread for
  // as long as the main window lives; once it is dropped the app tools answer
  // that the window is closed.
  AppControlBinding app;
};

// On the UI thread. `poster` carries the app tools' UI jobs; `editor` is the
// plain record behind the globals.
ProgramAgentHost program_agent_host(MainWindow& window, std::shared_ptr<const EditorState> editor,
                                    std::shared_ptr<UiPoster> poster, preview_worker::PreviewWorkerHandle preview,
                                    std::optional<cache_registry::CacheRegistry> caches, jobs::JobRegistry jobs,
                                    std::filesystem::path settings_path, engine::RenderContextFactory make_render);

}  // namespace morvane::desktop::app
