#include "desktop/wiring/agent_host.hpp"

#include <utility>

#include "desktop/agent/runner_sandbox.hpp"
#include "desktop/agent/tool_host.hpp"
#include "desktop/agent/tools/project_tools.hpp"
#include "desktop/agent_senses/sense_tools.hpp"

namespace morvane::desktop::app {
namespace {

// The media sense tools over one vision renderer, kept for the assistant
// thread's whole run (its render context is made by the first picture, on
// that thread).
class VisionSenseTools final : public agent::SenseTools {
 public:
  std::vector<ai::HostToolSpec> specs() override { return senses_tool_specs(); }
  std::expected<ai::ToolOutput, std::string> run(const models::Project& project, double playhead_seconds,
                                                 std::string_view name, const json::Value& arguments) override {
    return dispatch_senses_tool(renderer_, project, playhead_seconds, name, arguments);
  }

 private:
  VisionRenderer renderer_;
};

}  // namespace

ProgramAgentHost program_agent_host(MainWindow& window, std::shared_ptr<const EditorState> editor,
                                    std::shared_ptr<UiPoster> poster, preview_worker::PreviewWorkerHandle preview,
                                    std::optional<cache_registry::CacheRegistry> caches, jobs::JobRegistry jobs,
                                    std::filesystem::path settings_path, engine::RenderContextFactory make_render) {
  ProgramAgentHost host;
  host.app = bind_app_control(window, std::move(editor), std::move(poster), settings_path);
  host.context.make_tool_host = agent::desktop_tool_host_factory(agent::DesktopToolServices{
      std::move(jobs), std::move(caches), host.app.executor,
      std::make_shared<agent_project::ProjectToolExecutor>(std::move(preview)), settings_path});
  host.context.senses = std::make_shared<VisionSenseTools>();
  host.context.make_render = std::move(make_render);
  host.context.settings_path = std::move(settings_path);
  return host;
}

}  // namespace morvane::desktop::app
