#pragma once
// Engine: the single road by which an open project changes. It owns the
// project, its render context, the undo history, the path of the project
// file, the live override slots of uncommitted previews, and the revision
// counters. Every edit arrives as one `Action` through `Engine::apply`.
//
// An engine belongs to the thread that made it (the preview worker's, or the
// assistant's for its sandbox) and holds no lock; the id counters it draws
// from are process-wide atomics.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/image.hpp"
#include "engine/action.hpp"
#include "engine/error.hpp"
#include "engine/history.hpp"
#include "engine/import.hpp"
#include "engine/outcome.hpp"
#include "engine/render_context.hpp"
#include "models/project.hpp"

namespace morvane::engine {

// How a group rollback ended.
enum class RollbackStatus : std::uint8_t {
  NothingToRollBack,   // no group was open, or it held no entries
  RolledBack,          // every entry of the group was undone
  PartiallyCommitted,  // an entry failed: the project holds part of the group; the history was cleared
};

// A blank project: current header, a fresh id, empty metadata, media pool
// and timeline at num/den.
models::Project new_project(std::string name, std::int32_t num, std::int32_t den);

class Engine {
 public:
  static EngineResult<Engine> create(std::uint64_t history_limit, models::Project project,
                                     const RenderContextFactory& make_render);
  // An engine on a project named "untitled" at 24/1 with no tracks.
  static EngineResult<Engine> create_untitled(std::uint64_t history_limit, const RenderContextFactory& make_render);

  Engine(Engine&&) noexcept = default;
  Engine& operator=(Engine&&) noexcept = default;

  // Installs "untitled" at 24/1 with one video track "Main".
  void reset_project();
  // Installs `project` as saved: history cleared, no path, no overrides,
  // render caches dropped.
  void replace_project(models::Project project);

  EngineResult<EngineOutcome> apply(Action action);

  void begin_group() { history_begin_group(history); }
  void end_group() { history_end_group(history); }

  void set_project_rules(std::string rules);
  void set_live_override(std::optional<std::pair<models::ClipId, models::Generator>> value);
  void set_look_override(std::optional<LookOverride> value);
  void bind_proxy(models::MediaId media, const std::filesystem::path& proxy);
  void unbind_proxy(models::MediaId media);

  EngineResult<RgbaImage> render_preview(models::RationalTime at, std::uint32_t width, std::uint32_t height);
  EngineResult<void> render_preview_into(models::RationalTime at, bool sequential, FrameSink& sink);
  EngineResult<void> render_preview_scaled_into(models::RationalTime at, std::uint32_t width, std::uint32_t height,
                                                bool sequential, FrameSink& sink);
  EngineResult<std::optional<GestureSprites>> render_gesture_sprites(models::RationalTime at, models::ClipId clip,
                                                      std::uint32_t width, std::uint32_t height);
  std::optional<RgbaImage> render_generated_clip(const models::Clip& clip, std::int64_t tick);

  RenderContext& render() noexcept { return *render_; }
  RenderTimings last_render_timings() const { return render_->last_timings(); }
  DispatchContext context() noexcept {
    return DispatchContext{project, project_path, history, prober.get(), file_ops};
  }

  models::Project project;
  History history;
  std::optional<std::filesystem::path> project_path;
  // Written and cleared by the preview worker during a transform gesture.
  std::optional<std::pair<models::ClipId, models::ClipTransform>> transform_override;
  std::optional<std::pair<models::ClipId, models::Generator>> generator_override;
  std::optional<LookOverride> look_override;
  std::uint64_t revision = 0;
  std::uint64_t saved_revision = 0;
  // What import, relink and template application learn media files through.
  std::shared_ptr<MediaProber> prober;
  // What saves write through (not owned; never null). A sandboxed engine
  // sets a stand-in that writes nothing.
  models::FileOps* file_ops = &models::posix_file_ops();

 private:
  Engine(models::Project project, std::unique_ptr<RenderContext> render, std::uint64_t history_limit);
  PreviewOverrides overrides() const;
  void add_main_track_if_missing();

  std::unique_ptr<RenderContext> render_;
};

// Undoes the newest entry; false when there was none or it failed (the
// history is then cleared). Raises the revision whenever an entry was tried.
bool history_undo(Engine& engine);
bool history_redo(Engine& engine);
// Undoes the open group's entries, newest first, and closes it. A failure
// stops the rollback, clears the history and answers PartiallyCommitted.
RollbackStatus history_rollback_group(Engine& engine);

}  // namespace morvane::engine
