#include "desktop/preview_worker/project.hpp"

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include "core/log.hpp"
#include "decoder/media_probe.hpp"
#include "desktop/drafts/api.hpp"
#include "desktop/drafts/meta.hpp"
#include "desktop/preview_worker/edit_helpers.hpp"
#include "desktop/preview_worker/relink_matches.hpp"
#include "desktop/thumbnails/thumbnail_worker.hpp"

namespace morvane::desktop::preview_worker {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::preview_worker::project";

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
    log::error(kLogTarget, text);
    if (ctx != nullptr) publish_session_error(*ctx, "Couldn't save the project to " + shown + ": " + error);
    return std::unexpected(text);
  }
  if (outcome->get_if<engine::EngineOutcome::Saved>() == nullptr) {
    const std::string text = "unexpected save outcome for " + shown + ": " + outcome->debug_string();
    log::error(kLogTarget, text);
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

namespace {

bool media_file_exists(const std::filesystem::path& path) {
  std::error_code ec;
  (void)std::filesystem::status(path, ec);
  return !ec;
}

std::string bound_path_text(const engine::Engine& engine) {
  return engine.project_path ? engine.project_path->string() : std::string("<unbound>");
}

SessionOutcome session_success(const engine::Engine& engine) {
  SessionOutcome out;
  out.ok = true;
  out.path = engine.project_path.value_or(std::filesystem::path());
  out.name = engine.project.name;
  out.missing_media = count_missing_media(engine.project);
  out.unbound = !engine.project_path;
  return out;
}

SessionOutcome session_failure(std::string log_message, std::string user_message, bool uncertain) {
  SessionOutcome out;
  out.log_message = std::move(log_message);
  out.user_message = std::move(user_message);
  out.uncertain = uncertain;
  return out;
}

// The pool's items in ascending id order.
std::vector<const models::MediaSource*> pool_by_id(const models::Project& project) {
  std::vector<const models::MediaSource*> items;
  items.reserve(project.media_pool.size());
  for (const auto& [id, media] : project.media_pool) items.push_back(&media);
  std::ranges::sort(items, {}, [](const models::MediaSource* m) { return m->id.value; });
  return items;
}

}  // namespace

std::size_t count_missing_media(const models::Project& project) {
  return static_cast<std::size_t>(std::ranges::count_if(
      project.media_pool, [](const auto& entry) { return !media_file_exists(entry.second.path); }));
}

void queue_media_previews(const models::MediaSource& media, const PublicationContext& ctx) {
  using Kind = ThumbnailRequest::Kind;
  const Kind kind = media.is_image         ? Kind::Image
                    : media.width != 0     ? Kind::Video
                    : media.has_audio      ? Kind::AudioOnly
                                           : Kind::Video;
  if (ctx.thumbnails) (void)ctx.thumbnails->send(ThumbnailRequest{media.path, media.id, kind});
  if (ctx.strips)
    (void)ctx.strips->send(strips::StripWorkerMessage{strips::StripWorkerMessage::RegisterMedia{media.id, media.path}});
  const bool sound_only = media.width == 0 && media.has_audio;
  if (ctx.proxies && !media.is_image && !sound_only)
    (void)ctx.proxies->send(ProxyRequest{media.id, media.path, media.width, media.height});
}

SessionOutcome open_project(engine::Engine& engine, const std::filesystem::path& path) {
  const std::string shown = path.string();
  auto outcome = engine.apply(engine::Action::Project{engine::ProjectAction{engine::ProjectAction::LoadProject{path}}});
  if (!outcome) {
    const std::string error = outcome.error().message();
    std::string text = "open project failed for " + shown + ": " + error;
    log::error(kLogTarget, text);
    return session_failure(std::move(text), "Couldn't open " + shown + ": " + error, false);
  }
  if (outcome->get_if<engine::EngineOutcome::Loaded>() == nullptr) {
    const std::string debug = outcome->debug_string();
    std::string text = "unexpected open outcome for " + shown + ": " + debug;
    log::error(kLogTarget, text);
    return session_failure(std::move(text), "Couldn't open " + shown + ": unexpected engine outcome " + debug, false);
  }
  if (!engine.project_path) {
    std::string text = "open project outcome uncertain/partially committed: " + shown +
                       " replaced the in-memory session, but the engine reports no bound project path";
    log::error(kLogTarget, text);
    return session_failure(std::move(text), "The project was opened, but its file binding couldn't be confirmed.",
                           true);
  }
  log::info(kLogTarget, "opened project", log::kv("path", engine.project_path->string()),
            log::kv("pool", engine.project.media_pool.size()));
  return session_success(engine);
}

SessionOutcome new_session(engine::Engine& engine) {
  engine.reset_project();
  log::info(kLogTarget, "new session");
  return session_success(engine);
}

SessionOutcome apply_template_session(engine::Engine& engine, const std::filesystem::path& path,
                                      std::vector<engine::TemplatePick> picks) {
  const std::string shown = path.string();
  auto outcome = engine.apply(
      engine::Action::Project{engine::ProjectAction{engine::ProjectAction::ApplyTemplate{path, std::move(picks)}}});
  if (!outcome) {
    const std::string error = outcome.error().message();
    std::string text = "apply template failed for " + shown + ": " + error;
    log::error(kLogTarget, text);
    return session_failure(std::move(text), "Couldn't use the template: " + error, false);
  }
  if (outcome->get_if<engine::EngineOutcome::AppliedTemplate>() == nullptr) {
    const std::string debug = outcome->debug_string();
    std::string text = "unexpected apply-template outcome for " + shown + ": " + debug;
    log::error(kLogTarget, text);
    return session_failure(std::move(text), "Couldn't use the template: unexpected engine outcome " + debug, false);
  }
  log::info(kLogTarget, "applied template", log::kv("template", shown),
            log::kv("pool", engine.project.media_pool.size()));

  auto draft = drafts::create_draft();
  if (!draft) {
    const std::string error = draft.error().message();
    std::string text = "apply template outcome uncertain/partially committed: " + shown +
                       " replaced the in-memory session, but creating an app-owned draft failed: " + error +
                       "; the current session is unbound and has not been persisted";
    log::error(kLogTarget, text);
    return session_failure(std::move(text), "The template was applied but a project draft couldn't be created: " + error,
                           true);
  }
  auto saved = save_project(engine, *draft, nullptr);
  if (!saved) {
    std::string text = "apply template outcome uncertain/partially committed: " + shown +
                       " replaced the in-memory session, but binding/persisting app-owned draft " + draft->string() +
                       " failed or could not be verified: " + saved.error() +
                       "; current engine binding: " + bound_path_text(engine);
    log::error(kLogTarget, text);
    return session_failure(std::move(text),
                           "The template was applied but its project draft couldn't be saved: " + saved.error(), true);
  }
  SessionOutcome out = session_success(engine);
  out.path = *saved;
  return out;
}

SessionOutcome finish_session_change(engine::Engine& engine, SessionOutcome outcome, bool report,
                                     const PublicationContext* ctx) {
  if (ctx == nullptr) return outcome;
  if (!outcome.ok && report) publish_session_error(*ctx, outcome.user_message);
  if (outcome.ok || outcome.uncertain) {
    for (const models::MediaSource* media : pool_by_id(engine.project))
      if (media_file_exists(media->path)) queue_media_previews(*media, *ctx);
    publish_projection(engine, *ctx);
    publish_session_reset(*ctx);
  }
  return outcome;
}

RelinkReply relink_one_media(engine::Engine& engine, std::string_view media, const std::filesystem::path& path,
                             const PublicationContext* ctx) {
  const auto parsed = parse_id(media);
  if (!parsed) {
    std::string text = "relink failed: unparsable media id `" + std::string(media) + "`";
    log::error(kLogTarget, text);
    return std::unexpected(std::move(text));
  }
  const models::MediaId id{*parsed};
  const std::string shown = path.string();
  auto outcome =
      engine.apply(engine::Action::Project{engine::ProjectAction{engine::ProjectAction::RelinkMedia{id, path}}});
  if (!outcome) {
    const std::string error = outcome.error().message();
    std::string text = "relink failed for media " + id.to_string() + " to " + shown + ": " + error;
    log::error(kLogTarget, text);
    if (ctx != nullptr) publish_session_error(*ctx, "Couldn't relink to " + shown + ": " + error);
    return std::unexpected(std::move(text));
  }
  const auto* relinked = outcome->get_if<engine::EngineOutcome::Relinked>();
  if (relinked == nullptr) {
    std::string text =
        "unexpected relink outcome for media " + id.to_string() + " to " + shown + ": " + outcome->debug_string();
    log::error(kLogTarget, text);
    return std::unexpected(std::move(text));
  }
  if (relinked->media != id) {
    std::string text = "relink for media " + id.to_string() + " returned mismatched media " + relinked->media.to_string();
    log::error(kLogTarget, text);
    return std::unexpected(std::move(text));
  }
  log::info(kLogTarget, "relinked media", log::kv("relinked", id.value), log::kv("path", shown));
  const models::MediaSource* item = engine.project.media(id);
  if (item == nullptr) return std::unexpected("relink succeeded but media " + id.to_string() + " is missing from the pool");
  RelinkedMedia result{id, item->path};
  if (ctx != nullptr) {
    queue_media_previews(*item, *ctx);
    publish_projection(engine, *ctx);
  }
  return result;
}

RelinkFolderReply relink_media_folder(engine::Engine& engine, const std::filesystem::path& folder,
                                      const PublicationContext* ctx) {
  const auto pool = pool_by_id(engine.project);
  std::vector<RelinkMatch> matches = collect_folder_relink_matches(
      pool, folder, [](const std::filesystem::path& path) { return media_file_exists(path); });
  if (matches.empty())
    return std::unexpected("No missing media files were found in " + folder.string() +
                           ". Pick individual files or choose a folder that contains them.");

  for (RelinkMatch& match : matches) {
    const auto preflight_failure = [&](const std::string& error) {
      std::string text = "folder relink preflight failed for media " + match.id.to_string() + " at " +
                         match.candidate.string() + ": " + error + "; no media was relinked";
      log::error(kLogTarget, text);
      return std::unexpected(std::move(text));
    };
    std::error_code ec;
    std::filesystem::path canonical = std::filesystem::canonical(match.candidate, ec);
    if (ec) return preflight_failure(ec.message());
    auto probe = decoder::probe_media(canonical.string());
    if (!probe) return preflight_failure(probe.error().message());
    match.candidate = std::move(canonical);
  }

  std::vector<RelinkedMedia> done;
  std::vector<std::string> failures;
  for (const RelinkMatch& match : matches) {
    const std::string id_text = match.id.to_string();
    const std::string shown = match.candidate.string();
    auto outcome = engine.apply(
        engine::Action::Project{engine::ProjectAction{engine::ProjectAction::RelinkMedia{match.id, match.candidate}}});
    std::string failure;
    if (!outcome) {
      failure = "folder relink failed for media " + id_text + " at " + shown + ": " + outcome.error().message();
    } else if (outcome->get_if<engine::EngineOutcome::Relinked>() == nullptr) {
      failure = "unexpected folder relink outcome for media " + id_text + " at " + shown + ": " + outcome->debug_string();
    } else if (const models::MediaSource* item = engine.project.media(match.id); item == nullptr) {
      failure = "media " + id_text + " disappeared after a successful relink to " + shown;
    } else {
      if (ctx != nullptr) queue_media_previews(*item, *ctx);
      done.push_back({match.id, item->path});
      continue;
    }
    log::error(kLogTarget, failure);
    failures.push_back(std::move(failure));
  }

  if (!done.empty()) {
    log::info(kLogTarget, "relinked media from folder", log::kv("count", done.size()), log::kv("folder", folder.string()));
    if (ctx != nullptr) publish_projection(engine, *ctx);
  }
  if (failures.empty()) return done;
  std::string note = "no relinks succeeded";
  if (!done.empty()) {
    note = "non-undoable successful relinks remain applied for media ids [";
    for (std::size_t i = 0; i < done.size(); ++i) note += (i == 0 ? "" : ", ") + done[i].media.to_string();
    note += "]";
  }
  std::string text = "folder relink completed with individual failures; " + note;
  for (const std::string& failure : failures) text += "; " + failure;
  return std::unexpected(std::move(text));
}

void delete_media(engine::Engine& engine, std::string_view media, bool with_clips, const PublicationContext& ctx) {
  const auto parsed = parse_id(media);
  if (!parsed) {
    log::error(kLogTarget, "delete-media ignored: unparsable media id", log::kv("media", media));
    return;
  }
  const models::MediaId id{*parsed};
  if (engine.project.media(id) == nullptr) {
    log::error(kLogTarget, "delete-media ignored: not in the pool", log::kv("media_id", id.value));
    return;
  }
  const auto remove_media = [&] {
    return engine.apply(engine::Action::Project{engine::ProjectAction{engine::ProjectAction::RemoveMedia{id}}});
  };
  const auto evict = [&] {
    if (ctx.poster) thumbnails::evict_thumbnail(*ctx.poster, ctx.editor, id);
  };

  if (!with_clips) {
    auto outcome = remove_media();
    if (!outcome) {
      const std::string error = outcome.error().message();
      log::error(kLogTarget, "remove media failed: " + error, log::kv("media_id", id.value));
      publish_session_error(ctx, "Couldn't remove the media: " + error);
    } else if (outcome->get_if<engine::EngineOutcome::RemovedMedia>() != nullptr) {
      log::info(kLogTarget, "removed media from pool", log::kv("media", id.value));
      evict();
      publish_projection(engine, ctx);
    } else {
      log::error(kLogTarget, "unexpected remove-media outcome: " + outcome->debug_string(), log::kv("media_id", id.value));
    }
    return;
  }

  struct Held {
    models::ClipId clip;
    models::TrackId track;
  };
  std::vector<Held> held;
  for (const models::TrackId track_id : engine.project.timeline.order) {
    const models::Track* track = engine.project.timeline.track(track_id);
    if (track == nullptr) continue;
    for (const models::Clip* clip : track->clips_in_order()) {
      const auto* shown = clip->content.get_if<models::ClipSource::Media>();
      if (shown != nullptr && shown->media == id) held.push_back({clip->id, track_id});
    }
  }

  engine.begin_group();
  for (const Held& h : held) {
    if (auto error = apply_or_message(engine, engine::Action::RemoveClip{h.clip})) {
      log::error(kLogTarget, "remove referencing clip failed: " + *error, log::kv("clip_id", h.clip.value));
      (void)engine::history_rollback_group(engine);
      publish_projection(engine, ctx);
      return;
    }
  }
  if (auto outcome = remove_media(); !outcome) {
    log::error(kLogTarget, "remove media failed after clearing clips: " + outcome.error().message(),
               log::kv("media_id", id.value));
    (void)engine::history_rollback_group(engine);
    publish_projection(engine, ctx);
    return;
  }
  std::set<std::uint64_t> tracks;
  for (const Held& h : held) tracks.insert(h.track.value);
  for (const std::uint64_t track : tracks) remove_track_if_emptied(engine, models::TrackId{track});
  engine.end_group();
  log::info(kLogTarget, "removed media and its referencing clips", log::kv("media_id", id.value),
            log::kv("clips", held.size()));
  evict();
  publish_projection(engine, ctx);
}

}  // namespace morvane::desktop::preview_worker
