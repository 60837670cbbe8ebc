#include "desktop/app/agent_host.hpp"

#include <utility>

#include "desktop/agent/runner_sandbox.hpp"
#include "desktop/agent/tool_host.hpp"
#include "desktop/agent_project_tools.hpp"

namespace morvane::desktop::app {

ProgramAgentHost program_agent_host(MainWindow& window, std::shared_ptr<const EditorState> editor,
                                    std::shared_ptr<UiPoster> poster, preview_worker::PreviewWorkerHandle preview,
                                    std::optional<cache_registry::CacheRegistry> caches, jobs::JobRegistry jobs,
                                    std::filesystem::path settings_path, engine::RenderContextFactory make_render) {
  ProgramAgentHost host;
  host.app = bind_app_control(window, std::move(editor), std::move(poster), settings_path);
  host.context.make_tool_host = agent::desktop_tool_host_factory(agent::DesktopToolServices{
      std::move(jobs), std::move(caches), host.app.executor,
      std::make_shared<agent_project::ProjectToolExecutor>(std::move(preview)), settings_path});
  host.context.senses = std::make_shared<agent::NoSenseTools>();
  host.context.make_render = std::move(make_render);
  host.context.settings_path = std::move(settings_path);
  return host;
}

}  // namespace morvane::desktop::app
