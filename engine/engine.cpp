#include "engine/engine.hpp"

#include <limits>

#include "core/error.hpp"
#include "core/log.hpp"
#include "engine/action/dispatch.hpp"

namespace morvane::engine {
namespace {

constexpr std::string_view kLogTarget = "morvane_engine::engine";

models::Track main_track() {
  const auto id = models::TrackId::next().value_or(models::TrackId{std::numeric_limits<std::uint64_t>::max()});
  return models::Track::make(id, models::TrackKind::Video, "Main");
}

}  // namespace

models::Project new_project(std::string name, std::int32_t num, std::int32_t den) {
  return models::Project::make(std::move(name), num, den);
}

Engine::Engine(models::Project p, std::unique_ptr<RenderContext> render, std::uint64_t history_limit)
    : project(std::move(p)), history(history_limit), render_(std::move(render)) {}

EngineResult<Engine> Engine::create(std::uint64_t history_limit, models::Project project,
                                    const RenderContextFactory& make_render) {
  auto render = make_render();
  if (!render) return std::unexpected(EngineError::Render{std::move(render).error()});
  return Engine(std::move(project), std::move(*render), history_limit);
}

EngineResult<Engine> Engine::create_untitled(std::uint64_t history_limit, const RenderContextFactory& make_render) {
  return create(history_limit, new_project("untitled", 24, 1), make_render);
}

void Engine::reset_project() {
  models::Project fresh = new_project("untitled", 24, 1);
  (void)fresh.timeline.add_track(main_track());
  replace_project(std::move(fresh));
}

void Engine::replace_project(models::Project p) {
  project = std::move(p);
  history_clear(history);
  project_path.reset();
  transform_override.reset();
  generator_override.reset();
  look_override.reset();
  render_->clear_caches();
  ++revision;
  saved_revision = revision;
}

void Engine::add_main_track_if_missing() {
  if (!project.timeline.main_track()) (void)project.timeline.add_track(main_track());
}

EngineResult<EngineOutcome> Engine::apply(Action action) {
  if (auto* request = std::get_if<Action::Project>(&action.value)) {
    if (auto* out = std::get_if<ProjectAction::Export>(&request->request.value)) {
      render_->set_use_proxies(false);
      auto frames = render_->export_project_at_canvas(project, out->path);
      render_->set_use_proxies(true);
      if (!frames) return std::unexpected(EngineError::Render{std::move(frames).error()});
      return EngineOutcome::Exported{*frames};
    }
  }

  DispatchContext ctx = context();
  auto dispatched = MORVANE_TRY(dispatch(ctx, std::move(action)));
  std::visit(
      [&](const auto& o) {
        using O = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<O, EngineOutcome::Edited> || std::is_same_v<O, EngineOutcome::Imported> ||
                      std::is_same_v<O, EngineOutcome::RemovedMedia>) {
          ++revision;
        } else if constexpr (std::is_same_v<O, EngineOutcome::Saved>) {
          saved_revision = revision;
        } else if constexpr (std::is_same_v<O, EngineOutcome::Opened> || std::is_same_v<O, EngineOutcome::Loaded>) {
          add_main_track_if_missing();
          render_->clear_caches();
          ++revision;
          saved_revision = revision;
        } else if constexpr (std::is_same_v<O, EngineOutcome::Relinked>) {
          render_->forget_media(o.media);
          ++revision;
        } else if constexpr (std::is_same_v<O, EngineOutcome::AppliedTemplate>) {
          render_->clear_caches();
          ++revision;
        }
      },
      dispatched.outcome.value);
  if (dispatched.inverse) history_push(history, std::move(dispatched.inverse));
  return std::move(dispatched.outcome);
}

void Engine::set_project_rules(std::string rules) {
  if (rules == project.metadata.agent_rules) return;
  project.metadata.agent_rules = std::move(rules);
  ++revision;
}

void Engine::set_live_override(std::optional<std::pair<models::ClipId, models::Generator>> value) {
  generator_override = std::move(value);
}

void Engine::set_look_override(std::optional<LookOverride> value) { look_override = std::move(value); }

void Engine::bind_proxy(models::MediaId media, const std::filesystem::path& proxy) { render_->set_proxy(media, proxy); }

void Engine::unbind_proxy(models::MediaId media) { render_->clear_proxy(media); }

PreviewOverrides Engine::overrides() const {
  PreviewOverrides out;
  out.transform = transform_override;
  if (generator_override) out.generator = std::pair(generator_override->first, &generator_override->second);
  if (look_override)
    out.look = PreviewOverrides::Look{look_override->clip, look_override->filter ? &*look_override->filter : nullptr,
                                      &look_override->adjust};
  return out;
}

EngineResult<RgbaImage> Engine::render_preview(models::RationalTime at, std::uint32_t width, std::uint32_t height) {
  auto image = render_->render_preview_frame(project, at, width, height, overrides());
  if (!image) return std::unexpected(EngineError::Render{std::move(image).error()});
  return std::move(*image);
}

EngineResult<void> Engine::render_preview_into(models::RationalTime at, bool sequential, FrameSink& sink) {
  auto done = render_->render_frame_into(project, at, overrides(), sequential, sink);
  if (!done) return std::unexpected(EngineError::Render{std::move(done).error()});
  return {};
}

EngineResult<void> Engine::render_preview_scaled_into(models::RationalTime at, std::uint32_t width,
                                                      std::uint32_t height, bool sequential, FrameSink& sink) {
  auto done = render_->render_frame_scaled_into(project, at, width, height, overrides(), sequential, sink);
  if (!done) return std::unexpected(EngineError::Render{std::move(done).error()});
  return {};
}

EngineResult<std::optional<GestureSprites>> Engine::render_gesture_sprites(models::RationalTime at, models::ClipId clip,
                                                            std::uint32_t width, std::uint32_t height) {
  auto sprites = render_->render_gesture_layers(project, at, clip, width, height);
  if (!sprites) return std::unexpected(EngineError::Render{std::move(sprites).error()});
  return std::move(*sprites);
}

std::optional<RgbaImage> Engine::render_generated_clip(const models::Clip& clip, std::int64_t tick) {
  const auto [width, height] = render_->canvas_size(project);
  return render_->render_clip_alone(clip, width, height, tick);
}

namespace {

bool step(Engine& engine, std::deque<InversePtr>& from, bool undo) {
  if (from.empty()) return false;
  InversePtr entry = std::move(from.back());
  from.pop_back();
  DispatchContext ctx = engine.context();
  auto reverse = entry->apply(ctx);
  entry.reset();
  ++engine.revision;
  if (!reverse) {
    const std::string text = reverse.error().message();
    log::error(kLogTarget,
               undo ? fmt::format("undo failed ({}); clearing history to avoid corruption", text)
                    : fmt::format("redo failed ({}); clearing history to avoid corruption", text));
    history_clear(engine.history);
    return false;
  }
  if (undo) history_push_redo(engine.history, std::move(*reverse));
  else history_push_undo(engine.history, std::move(*reverse));
  return true;
}

}  // namespace

bool history_undo(Engine& engine) { return step(engine, engine.history.undo, true); }

bool history_redo(Engine& engine) { return step(engine, engine.history.redo, false); }

RollbackStatus history_rollback_group(Engine& engine) {
  if (!engine.history.group) return RollbackStatus::NothingToRollBack;
  std::vector<InversePtr> entries = std::move(*engine.history.group);
  engine.history.group.reset();
  if (entries.empty()) return RollbackStatus::NothingToRollBack;
  ++engine.revision;
  DispatchContext ctx = engine.context();
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    auto reverse = (*it)->apply(ctx);
    it->reset();
    if (!reverse) {
      log::error(kLogTarget, "history group rollback failed; state may be partial",
                 log::kv("error", reverse.error().message()));
      // The stacks were made for the state before the group; part of the
      // group stays applied, so none of them can be trusted any more.
      history_clear(engine.history);
      return RollbackStatus::PartiallyCommitted;
    }
  }
  return RollbackStatus::RolledBack;
}

}  // namespace morvane::engine
