#include "desktop/preview_worker/project.hpp"

#include <utility>

#include "core/log.hpp"
#include "desktop/drafts/meta.hpp"

namespace morvane::desktop::preview_worker {
namespace {

constexpr std::string_view kTarget = "morvane_desktop::preview_worker::project";

}  // namespace

std::expected<std::filesystem::path, std::string> save_project(engine::Engine& engine,
                                                               std::optional<std::filesystem::path> path,
                                                               const PublicationContext* ctx) {
  if (!path) {
    if (!engine.project_path) return std::unexpected(std::string("save project failed: no current project path is bound"));
    path = *engine.project_path;
  }
  const std::string shown = path->string();
  auto outcome = engine.apply(engine::Action::Project{engine::ProjectAction{engine::ProjectAction::SaveProject{*path}}});
  if (!outcome) {
    const std::string error = outcome.error().message();
    const std::string text = "save failed for " + shown + ": " + error;
    log::error(kTarget, text);
    if (ctx != nullptr) publish_session_error(*ctx, "Couldn't save the project to " + shown + ": " + error);
    return std::unexpected(text);
  }
  if (outcome->get_if<engine::EngineOutcome::Saved>() == nullptr) {
    const std::string text = "unexpected save outcome for " + shown + ": " + outcome->debug_string();
    log::error(kTarget, text);
    return std::unexpected(text);
  }
  drafts::write_draft_meta(*path, engine.project.name);
  if (ctx != nullptr) publish_projection(engine, *ctx);
  if (!engine.project_path)
    return std::unexpected("save reported success for " + shown + " but the engine has no current project path");
  if (engine.revision != engine.saved_revision)
    return std::unexpected("save reported success for " + engine.project_path->string() +
                           " but the engine remains dirty");
  return *engine.project_path;
}

}  // namespace morvane::desktop::preview_worker
