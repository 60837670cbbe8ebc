#include "desktop/agent/tools/project_tools.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "core/log.hpp"
#include "core/text_cut.hpp"
#include "core/utf8.hpp"
#include "desktop/agent/tools/host_json.hpp"
#include "desktop/agent/tools/import_media.hpp"
#include "desktop/drafts/identity.hpp"

namespace morvane::desktop::agent_project {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::agent_project";

using Failure = std::unexpected<std::string>;

constexpr std::string_view kListDrafts = "project_list_drafts";
constexpr std::string_view kSave = "project_save";
constexpr std::string_view kOpen = "project_open";
constexpr std::string_view kImport = "project_import_media";

json::Value object_schema(json::Value properties, json::Value required) {
  json::Value schema = json::Value::object();
  schema["type"] = "object";
  schema["additionalProperties"] = false;
  schema["properties"] = std::move(properties);
  schema["required"] = std::move(required);
  return schema;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::expected<ai::ToolOutput, std::string> output(std::expected<std::string, std::string> text) {
  if (!text) return Failure(std::move(text).error());
  return ai::ToolOutput{std::move(*text), {}};
}

std::expected<std::uint64_t, std::string> parse_limit(const json::Value& arguments) {
  if (arguments.empty()) return kDefaultDraftLimit;
  if (arguments.size() != 1 || !arguments.contains("limit")) return Failure("project_list_drafts has an unknown argument");
  const json::Value& limit = arguments["limit"];
  std::optional<std::uint64_t> value;
  if (limit.is_number_unsigned()) value = limit.get<std::uint64_t>();
  else if (limit.is_number_integer() && limit.get<std::int64_t>() > 0)
    value = static_cast<std::uint64_t>(limit.get<std::int64_t>());
  if (!value || *value < 1 || *value > 100)
    return Failure("project_list_drafts argument 'limit' must be an integer from 1 through 100");
  return *value;
}

std::string resolution_answer(const drafts::DraftError& error) {
  log::error(kLogTarget, "agent project-open draft resolution failed", log::kv("error", error.text));
  switch (error.kind) {
    case drafts::DraftErrorKind::NotFound:
      return "project_open failed: the requested app-owned draft does not exist";
    case drafts::DraftErrorKind::PermissionDenied:
      return "project_open failed: the requested app-owned draft could not be safely resolved";
    case drafts::DraftErrorKind::InvalidInput:
      return "project_open argument 'draft_id' must be a canonical app-owned draft ID";
    default:
      return "project_open failed: the draft store could not be read";
  }
}

drafts::DraftResult<std::filesystem::path> resolve_draft(std::string_view draft_id) {
  using drafts::DraftError;
  using drafts::DraftErrorKind;
  const std::filesystem::path root = drafts::drafts_root();
  if (!drafts::is_canonical_draft_id(draft_id))
    return std::unexpected(DraftError{DraftErrorKind::InvalidInput,
                                      "draft id must be canonical lowercase hexadecimal time-sequence"});
  std::filesystem::path project = root / std::string(draft_id) / std::string(drafts::project_file_name);
  if (auto shape = drafts::parse_draft_project_path(root, project); !shape) return std::unexpected(shape.error());

  auto canonical_root = drafts::open_draft_root(root);
  if (!canonical_root) return std::unexpected(canonical_root.error());
  if (!*canonical_root) return std::unexpected(DraftError::finding(DraftErrorKind::NotFound, "draft root does not exist", root));
  auto folder = drafts::check_draft_directory(**canonical_root, draft_id);
  if (!folder) return std::unexpected(folder.error());
  if (!*folder)
    return std::unexpected(DraftError::finding(DraftErrorKind::NotFound, "draft directory does not exist",
                                               **canonical_root / std::string(draft_id)));
  auto file = drafts::check_draft_project_file(**folder);
  if (!file) return std::unexpected(file.error());
  if (!*file)
    return std::unexpected(DraftError::finding(DraftErrorKind::NotFound, "draft project file does not exist",
                                               **folder / std::string(drafts::project_file_name)));
  if (auto same = drafts::check_draft_root_unchanged(root, **canonical_root); !same) return std::unexpected(same.error());

  auto again = drafts::check_draft_directory(**canonical_root, draft_id);
  if (!again) return std::unexpected(again.error());
  if (!*again)
    return std::unexpected(DraftError::finding(DraftErrorKind::NotFound, "draft directory disappeared during resolution",
                                               **folder));
  if (**again != **folder)
    return std::unexpected(DraftError::finding(DraftErrorKind::PermissionDenied,
                                               "draft directory changed during resolution", **again));
  auto file_again = drafts::check_draft_project_file(**again);
  if (!file_again) return std::unexpected(file_again.error());
  if (!*file_again)
    return std::unexpected(DraftError::finding(DraftErrorKind::NotFound,
                                               "draft project file disappeared during resolution",
                                               **again / std::string(drafts::project_file_name)));
  if (auto same = drafts::check_draft_root_unchanged(root, **canonical_root); !same) return std::unexpected(same.error());
  return project;
}

std::expected<ai::ToolOutput, std::string> run_list(std::uint64_t limit, const ai::CancelFlag& cancel) {
  if (cancel.load()) return Failure("cancelled before project_list_drafts could run");
  auto entries = drafts::list_draft_entries();
  if (!entries) {
    log::error(kLogTarget, "agent draft listing failed", log::kv("error", entries.error().text));
    return Failure("project_list_drafts failed: the draft store could not be read");
  }
  if (cancel.load()) return Failure("cancelled while project_list_drafts was running");
  return output(list_drafts_for_agent(std::move(*entries), limit));
}

std::expected<ai::ToolOutput, std::string> run_save(const ProjectToolContext& context, const ai::CancelFlag& cancel) {
  if (context.worker == nullptr) return Failure("project_save failed: the editor worker is unavailable");
  auto saved = request_save_project(*context.worker, std::nullopt, cancel, context.clock);
  if (!saved) {
    const std::string& error = saved.error();
    log::error(kLogTarget, "agent project save failed", log::kv("error", error));
    if (contains(error, "cancelled before worker claim; not started"))
      return Failure("project_save was cancelled before it started");
    if (contains(error, "no current project path is bound"))
      return Failure("project_save failed: no app-owned draft is bound");
    if (contains(error, "outcome unknown"))
      return Failure("project_save was dispatched, but the editor did not confirm its result; outcome unknown");
    if (contains(error, "not started")) return Failure("project_save failed before the editor started it");
    return Failure("project_save failed: the current draft could not be saved");
  }
  // The worker answers only after the save recorded the saved revision, so
  // a success is a clean project.
  auto id = drafts::draft_id_for_project_path(*saved);
  if (!id) {
    log::error(kLogTarget, "agent project save returned a non-draft path", log::kv("project", drafts::display_path(*saved)),
               log::kv("error", id.error().text));
    return Failure("project_save could not confirm an app-owned draft identity after saving");
  }
  return output(project_tool_response(kSave, json::Value{{"dirty", false}, {"draft_id", *id}, {"status", "ok"}}));
}

std::expected<ai::ToolOutput, std::string> run_open(const std::string& draft_id, const ProjectToolContext& context,
                                                    const ai::CancelFlag& cancel) {
  if (cancel.load()) return Failure("project_open was cancelled before it started");
  auto project = resolve_draft_for_open(draft_id);
  if (!project) return Failure(std::move(project).error());
  if (context.worker == nullptr) return Failure("project_open failed: the editor worker is unavailable; not started");

  // Opening replaces the session: save its edits first, as the editor's own
  // session switch does. An unbound new session has nothing to save to.
  auto saved = request_save_project(*context.worker, std::nullopt, cancel, context.clock);
  if (!saved && !contains(saved.error(), "no current project path is bound")) {
    log::error(kLogTarget, "agent project save before open failed", log::kv("error", saved.error()));
    if (contains(saved.error(), "cancelled before worker claim; not started"))
      return Failure("project_open was cancelled before it started");
    return Failure("project_open failed before the editor started it");
  }

  auto opened = request_open_project(*context.worker, *project, cancel, context.clock);
  std::optional<std::string> error;
  if (!opened) error = opened.error();
  else if (!opened->ok)
    error = opened->uncertain ? "open project outcome uncertain/partially committed: " + opened->log_message
                              : "open project failed: " + opened->log_message;
  if (error) {
    log::error(kLogTarget, "agent project open failed", log::kv("error", *error));
    if (contains(*error, "outcome unknown") || contains(*error, "outcome uncertain/partially committed"))
      return Failure(
          "project_open was dispatched, but the editor did not confirm its result; outcome unknown: the project may "
          "have opened");
    if (contains(*error, "cancelled before worker claim; not started"))
      return Failure("project_open was cancelled before it started");
    if (contains(*error, "not started")) return Failure("project_open failed before the editor started it");
    return Failure("project_open failed: the requested draft could not be opened");
  }
  auto actual = drafts::draft_id_for_project_path(opened->path);
  if (!actual) {
    log::error(kLogTarget, "agent project open returned a non-draft path",
               log::kv("project", drafts::display_path(opened->path)), log::kv("error", actual.error().text));
    return Failure(
        "project_open opened a project, but could not confirm its app-owned draft identity; the current session was "
        "replaced");
  }
  if (*actual != draft_id) {
    log::error(kLogTarget, "agent project open acknowledged a different draft identity",
               log::kv("project", drafts::display_path(opened->path)), log::kv("requested_draft_id", draft_id),
               log::kv("actual_draft_id", *actual));
    return Failure(
        "project_open opened a project, but its draft identity did not match the request; the current session was "
        "replaced");
  }
  json::Value object = {{"draft_id", *actual},
                        {"missing_media_count", static_cast<std::uint64_t>(opened->missing_media)},
                        {"project_name", std::string(first_chars(opened->name, kNameChars))},
                        {"status", "ok"}};
  return output(project_tool_response(kOpen, object));
}

}  // namespace

std::vector<ai::HostToolSpec> project_tool_specs() {
  json::Value limit = {{"type", "integer"},
                       {"minimum", 1},
                       {"maximum", 100},
                       {"default", 50},
                       {"description", "Maximum number of newest drafts to return."}};
  json::Value draft_id = {{"type", "string"},
                          {"minLength", 3},
                          {"maxLength", 49},
                          {"description", "Canonical app-owned draft identity returned by project_list_drafts."}};
  json::Value path = {{"type", "string"},
                      {"minLength", 1},
                      {"maxLength", 1024},
                      {"description", "Absolute path to one existing external regular media file."}};
  std::vector<ai::HostToolSpec> specs;
  specs.push_back({std::string(kListDrafts),
                   "List app-owned project drafts newest first using safe draft identities, display names, and "
                   "modification times.",
                   object_schema(json::Value{{"limit", std::move(limit)}}, json::Value::array()),
                   ai::ToolEffect::ReadOnly});
  specs.push_back({std::string(kSave), "Save the current app-owned project and return its safe draft identity.",
                   object_schema(json::Value::object(), json::Value::array()), ai::ToolEffect::Workspace});
  specs.push_back({std::string(kOpen),
                   "Open an existing app-owned project by canonical draft identity. This replaces the current editor "
                   "session.",
                   object_schema(json::Value{{"draft_id", std::move(draft_id)}}, json::Value::array({"draft_id"})),
                   ai::ToolEffect::SystemWide});
  specs.push_back({std::string(kImport),
                   "Import one existing external media file by absolute path. Morvane references the source file "
                   "rather than copying it.",
                   object_schema(json::Value{{"path", std::move(path)}}, json::Value::array({"path"})),
                   ai::ToolEffect::SystemWide});
  return specs;
}

std::expected<ProjectToolRequest, std::string> parse_project_tool_args(std::string_view name,
                                                                       const json::Value& arguments) {
  if (name != kListDrafts && name != kSave && name != kOpen && name != kImport) return Failure("unknown project tool");
  if (!arguments.is_object()) return Failure(fmt::format("{} arguments must be an object", name));
  if (name == kSave) {
    if (!arguments.empty()) return Failure("project_save does not accept arguments");
    return Save{};
  }
  if (name == kOpen) {
    if (arguments.size() != 1 || !arguments.contains("draft_id"))
      return Failure("project_open requires only the 'draft_id' argument");
    const json::Value& id = arguments["draft_id"];
    if (!id.is_string()) return Failure("project_open argument 'draft_id' must be a string");
    const std::string& text = id.get_ref<const std::string&>();
    const std::size_t chars = count_chars(text);
    if (chars < 3 || chars > 49) return Failure("project_open argument 'draft_id' must contain 3 through 49 characters");
    return Open{text};
  }
  if (name == kListDrafts) {
    auto limit = parse_limit(arguments);
    if (!limit) return Failure(std::move(limit).error());
    return ListDrafts{*limit};
  }
  if (arguments.size() != 1 || !arguments.contains("path"))
    return Failure("project_import_media requires only the 'path' argument");
  const json::Value& path = arguments["path"];
  if (!path.is_string()) return Failure("project_import_media argument 'path' must be a string");
  const std::string& text = path.get_ref<const std::string&>();
  if (auto ok = check_import_path_argument(text); !ok) return Failure(std::move(ok).error());
  return ImportMedia{text};
}

std::expected<std::filesystem::path, std::string> resolve_draft_for_open(std::string_view draft_id) {
  auto resolved = resolve_draft(draft_id);
  if (!resolved) return Failure(resolution_answer(resolved.error()));
  return std::move(*resolved);
}

std::expected<std::string, std::string> list_drafts_for_agent(std::vector<drafts::DraftEntry> entries,
                                                              std::uint64_t limit) {
  std::stable_sort(entries.begin(), entries.end(), [](const drafts::DraftEntry& a, const drafts::DraftEntry& b) {
    if (a.modified != b.modified) return a.modified > b.modified;
    return a.project_path < b.project_path;
  });
  const std::uint64_t total = entries.size();
  const std::uint64_t kept = std::min(limit, total);
  json::Value listed = json::Value::array();
  for (std::uint64_t i = 0; i < kept; ++i) {
    const drafts::DraftEntry& entry = entries[i];
    auto id = drafts::draft_id_for_project_path(entry.project_path);
    if (!id) {
      log::error(kLogTarget, "draft listing returned a non-draft path",
                 log::kv("project", drafts::display_path(entry.project_path)), log::kv("error", id.error().text));
      return Failure("project_list_drafts failed: the draft store returned an invalid identity");
    }
    const auto since_epoch = entry.modified.time_since_epoch();
    json::Value modified = nullptr;
    if (since_epoch >= decltype(since_epoch)::zero())
      modified = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
    listed.push_back(json::Value{{"draft_id", *id},
                                 {"modified_unix_ms", modified},
                                 {"name", std::string(first_chars(entry.name, kNameChars))}});
  }
  json::Value object = {{"drafts", std::move(listed)}, {"status", "ok"}, {"total", total}, {"truncated", limit < total}};
  return project_tool_response(kListDrafts, object);
}

std::expected<std::string, std::string> project_tool_response(std::string_view tool, const json::Value& object) {
  auto text = agent_host_json::encode_tool_response(object);
  if (!text) {
    log::error(kLogTarget, "could not encode project-tool response", log::kv("tool", tool), log::kv("error", text.error()));
    return Failure(fmt::format("{} failed: its response could not be encoded", tool));
  }
  if (text->size() > kResponseLimit) {
    log::error(kLogTarget, "project-tool response exceeded its output bound", log::kv("tool", tool),
               log::kv("bytes", text->size()));
    return Failure(fmt::format("{} failed: its response exceeded the output limit", tool));
  }
  return std::move(*text);
}

std::expected<ai::ToolOutput, std::string> execute_project_tool(std::string_view name, const json::Value& arguments,
                                                                const ProjectToolContext& context,
                                                                const std::optional<ImportFileIdentity>& approved,
                                                                const ai::CancelFlag& cancel) {
  auto request = parse_project_tool_args(name, arguments);
  if (!request) return Failure(std::move(request).error());
  if (const auto* list = std::get_if<ListDrafts>(&*request)) return run_list(list->limit, cancel);
  if (std::holds_alternative<Save>(*request)) return run_save(context, cancel);
  if (const auto* open = std::get_if<Open>(&*request)) return run_open(open->draft_id, context, cancel);
  return run_import_media(std::get<ImportMedia>(*request).path, context.worker, context.clock, approved, cancel);
}

std::expected<std::optional<ImportFileIdentity>, std::string> ProjectToolExecutor::validate(
    std::string_view name, const json::Value& arguments, const ai::CancelFlag&) {
  auto request = parse_project_tool_args(name, arguments);
  if (!request) return Failure(std::move(request).error());
  if (const auto* open = std::get_if<Open>(&*request)) {
    if (auto resolved = resolve_draft_for_open(open->draft_id); !resolved) return Failure(std::move(resolved).error());
    return std::nullopt;
  }
  if (std::holds_alternative<ImportMedia>(*request)) {
    auto identity = validate_import_request(arguments);
    if (!identity) return Failure(std::move(identity).error());
    return std::optional<ImportFileIdentity>(std::move(*identity));
  }
  return std::nullopt;
}

std::expected<ai::ToolOutput, std::string> ProjectToolExecutor::execute(std::string_view name,
                                                                        const json::Value& arguments,
                                                                        const std::optional<ImportFileIdentity>& approved,
                                                                        const ai::CancelFlag& cancel) {
  const ProjectToolContext context{worker_ ? &*worker_ : nullptr, clock_};
  return execute_project_tool(name, arguments, context, approved, cancel);
}

}  // namespace morvane::desktop::agent_project
