#include "desktop/agent/run.hpp"

#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "ai/extend/extensions.hpp"
#include "core/log.hpp"
#include "core/utf8.hpp"
#include "core/white_space.hpp"
#include "desktop/account/access.hpp"
#include "desktop/agent/chat_store.hpp"
#include "desktop/agent/transcript.hpp"

namespace morvane::desktop::agent {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::agent::run";

constexpr ai::AgentLimits kPromptLimits{1000, 200, 200, 25, 25165824, false};

// The command name of a slash prompt: after its first character up to the
// first white space.
std::string slash_command_name(std::string_view prompt) {
  std::size_t i = 0;
  if (!prompt.empty()) (void)next_char(prompt, i);
  const std::size_t start = i;
  while (i < prompt.size()) {
    const std::size_t at = i;
    if (is_white_space(next_char(prompt, i))) return std::string(prompt.substr(start, at - start));
  }
  return std::string(prompt.substr(start));
}

std::size_t images_bytes(const std::vector<ai::ImageAttachment>& images) {
  std::size_t total = 0;
  for (const auto& image : images) total += image.data ? image.data->size() : 0;
  return total;
}

std::size_t message_size(const ai::AgentMessage& message) {
  return std::visit(
      [](const auto& m) -> std::size_t {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, ai::SystemMessage>) {
          return m.content.size();
        } else if constexpr (std::is_same_v<M, ai::AssistantMessage>) {
          std::size_t size = m.content.size();
          for (const auto& call : m.tool_calls) size += call.name.size() + call.arguments.dump().size();
          return size;
        } else {
          return m.content.size() + images_bytes(m.attachments);
        }
      },
      message);
}

// The assistant thread's state; only the thread touches it.
class AgentWorkerThread {
 public:
  explicit AgentWorkerThread(AgentWorkerStart start) : s_(std::move(start)) {
    if (!s_.host.senses) s_.host.senses = std::make_shared<NoSenseTools>();
  }

  void run() {
    // A stop cancels the prompt in progress the way the panel's Stop does.
    const std::stop_callback cancel_on_stop(s_.stop, [cancel = s_.cancel] { cancel->store(true); });
    start_up();
    for (;;) {
      auto request = s_.requests.recv(s_.stop);
      if (!request || s_.stop.stop_requested()) return;
      std::visit([this](auto& r) { handle(r); }, request->value);
    }
  }

 private:
  std::filesystem::path settings_path() const { return s_.host.settings_path.value_or(settings::settings_file_path()); }

  void start_up() {
    const auto path = settings_path();
    const auto loaded = settings::load_settings(path);
    const bool configured = loaded && settings::ai_provider_configured(loaded->ai);
    post_provider_configured_at_start(s_.ui, configured, path.string());
  }

  void allocate_chat_id() {
    auto allocated = allocate_agent_chat_id(*project_);
    if (allocated) {
      chat_id_ = std::move(*allocated);
      return;
    }
    log::warn(kLogTarget, "agent chat id was not allocated", log::kv("error", allocated.error()),
              log::kv("project", project_->string()));
    chat_id_.reset();
  }

  void save_chat() { snapshot_agent_transcript(project_, chat_id_, history_, s_.ui); }
  void refresh_chats() { list_agent_chats_for_ui(s_.ui, project_, chat_id_); }

  // Before switching chats: a preview's conversation leaves the chat, the
  // plan and its card go, and the chat is saved.
  void leave_chat() {
    if (pending_.pending() && pending_.saved_history) history_ = std::move(*pending_.saved_history);
    clear_pending_plan(pending_);
    post_hide_plan_card(s_.ui);
    save_chat();
  }

  // ---- Prompt ----

  void handle(AgentRequest::Prompt& prompt) {
    run_prompt(prompt.request);
    post_running_off(s_.ui);
    save_chat();
    refresh_chats();
  }

  void run_prompt(const PromptRequest& request) {
    const bool had_chat = chat_id_.has_value();
    if (!chat_id_ && project_) allocate_chat_id();
    if (!had_chat) refresh_chats();

    s_.cancel->store(false);
    // A stop requested since the loop took this prompt still cancels it.
    if (s_.stop.stop_requested()) s_.cancel->store(true);

    if (request.dry_run && !pending_.pending()) {
      pending_.saved_history = history_;
    } else if (!request.dry_run && pending_.pending()) {
      if (pending_.saved_history) history_ = std::move(*pending_.saved_history);
      clear_pending_plan(pending_);
      post_transcript_row(s_.ui, "Pending preview discarded.", "status");
    }

    post_running_on(s_.ui);
    post_transcript_row(s_.ui, request.prompt, "user");

    const auto data_dir = s_.host.agent_data_dir.value_or(settings::agent_data_dir());
    ai::AgentExtensions extensions = ai::load_agent_extensions(data_dir);
    for (const std::string& warning : extensions.warnings) {
      log::warn(kLogTarget, "agent extension file skipped", log::kv("warning", warning));
      post_transcript_row(s_.ui, warning, "status");
    }

    std::string model_prompt = request.prompt;
    if (auto expanded = ai::expand_slash_command(request.prompt, extensions.commands)) {
      model_prompt = std::move(*expanded);
      post_transcript_row(s_.ui, fmt::format("Expanded /{}.", slash_command_name(request.prompt)), "status");
    }

    const auto path = settings_path();
    auto loaded = settings::load_settings(path);
    if (!loaded) {
      post_transcript_row(s_.ui, loaded.error(), "error");
      return;
    }
    const settings::AiSettings& ai_settings = loaded->ai;
    if (!settings::ai_provider_configured(ai_settings)) {
      post_provider_configured(s_.ui, false);
      post_transcript_row(s_.ui,
                          fmt::format("No AI provider configured. Add an endpoint and model in Settings (or an [ai] "
                                      "table in {}), then send again.",
                                      path.string()),
                          "error");
      return;
    }

    auto provider = make_provider(ai_settings);
    if (!provider) {
      post_transcript_row(s_.ui, provider.error(), "error");
      return;
    }
    post_provider_configured(s_.ui, true);

    if (!sandbox_) {
      auto created = create_sandbox_engine(s_.host.make_render);
      if (!created) {
        post_transcript_row(s_.ui, fmt::format("agent sandbox engine failed to start: {}", created.error().message()),
                            "error");
        return;
      }
      sandbox_.emplace(std::move(*created));
    }
    if (!pending_.pending()) {
      auto live = s_.preview.snapshot_project();
      if (!live) {
        post_transcript_row(s_.ui, "The editor engine is not responding.", "error");
        return;
      }
      sandbox_->replace_project(std::move(*live));
      pending_.actions.clear();
      pending_.boundaries.clear();
      pending_.summaries.clear();
    }

    std::vector<RuleFile> rule_files;
    for (auto& rule : extensions.rules) rule_files.push_back({std::move(rule.name), std::move(rule.text)});
    std::vector<ai::LabelledRule> rules;
    for (auto& row : user_rule_rows(std::move(rule_files)))
      rules.push_back({std::move(row.label), std::move(row.content)});
    const std::string& project_rules = sandbox_->project.metadata.agent_rules;
    if (!is_blank(project_rules)) rules.push_back({"project rules", project_rules});
    ai::JoinedRules joined = ai::join_rules(rules);
    post_rules_truncated(s_.ui, joined.truncated);
    if (joined.truncated) post_transcript_row(s_.ui, "Rules exceed the size cap and were truncated.", "status");

    ai::PromptExtensions prompt_extensions{std::move(joined.text),
                                           ai::merge_builtin_skills(std::move(extensions.skills))};

    StagedList staged = pending_.actions;
    const std::size_t previous = staged.size();

    std::unique_ptr<AgentToolHost> host;
    if (s_.host.make_tool_host)
      host = s_.host.make_tool_host(
          ToolHostInputs{s_.preview, s_.ui, s_.approvals, s_.pending_approval, s_.request_ids, ai_settings.autonomy});
    if (!host) host = std::make_unique<NoHostTools>();

    log::info(kLogTarget, "agent prompt started", log::kv("prompt", model_prompt),
              log::kv("dry_run", request.dry_run));
    RunnerSandbox sandbox(s_.preview, *sandbox_, staged, *s_.host.senses, request.editor.playhead_seconds);
    const AssistantUiHandle ui = s_.ui;
    const ai::AgentEventSink sink = [ui](const ai::AgentEvent& event) { forward_agent_event_to_ui(ui, event); };
    ai::AgentRunResult result = ai::run_agent_loop(*provider, sandbox, *host, request.editor, prompt_extensions,
                                                   history_, model_prompt, kPromptLimits, *s_.cancel, sink);

    if (const auto* failed = std::get_if<ai::AgentRunStatus::Failed>(&result.status.value)) {
      log::warn(kLogTarget, "agent prompt aborted", log::kv("reason", failed->message));
      post_transcript_row(s_.ui, prompt_failure_message(*failed, host->effectful_host_call()), "error");
    } else {
      log::info(kLogTarget, "agent prompt completed", log::kv("actions", staged.size()));
      for (auto& message : result.messages) history_.push_back(std::move(message));
      trim_history(history_);
      if (request.dry_run) {
        merge_previewed_prompt(pending_, std::move(staged), sandbox.source_project(), previous, result);
      } else if (!staged.empty()) {
        (void)finish_agent_plan(s_.preview, s_.ui, std::move(staged), result.phases, sandbox.source_project());
      }
    }
    post_pending_plan_card(s_.ui, pending_);
  }

  std::expected<ai::ProviderClient, std::string> make_provider(const settings::AiSettings& ai_settings) {
    const ai::ProviderSettings provider_settings{
        ai_settings.use_account,
        ai_settings.base_url,
        ai_settings.model,
        ai_settings.api_protocol == settings::ApiProtocol::Responses,
        ai_settings.reasoning_summary == settings::SummaryMode::Off,
        ai_settings.api_key,
        ai_settings.api_key_env,
    };
    if (s_.host.account) return ai::provider_for_prompt(provider_settings, *s_.host.account);
    account::CloudAccountAccess account;
    return ai::provider_for_prompt(provider_settings, account);
  }

  // ---- plans ----

  void handle(AgentRequest::ApplyPlan&) {
    apply_pending_plan(pending_, s_.preview, s_.ui, PlanChat{project_, chat_id_}, history_);
  }

  void handle(AgentRequest::DiscardPlan&) {
    discard_pending_plan(pending_, history_, s_.ui, PlanChat{project_, chat_id_});
  }

  // ---- chats ----

  void handle(AgentRequest::NewChat&) {
    leave_chat();
    chat_id_.reset();
    if (project_) allocate_chat_id();
    history_.clear();
    restore_agent_chat(s_.ui, {}, std::nullopt);
    refresh_chats();
  }

  void handle(AgentRequest::RestoreChat& restore) {
    if (chat_id_ && *chat_id_ == restore.chat_id) {
      refresh_chats();
      return;
    }
    leave_chat();
    StoreResult<AgentSession> loaded = project_ ? restore_agent_session(*project_, restore.chat_id)
                                                : StoreResult<AgentSession>(std::unexpected("no project is open"));
    if (loaded) {
      history_ = std::move(loaded->history);
      restore_agent_chat(s_.ui, std::move(loaded->transcript), std::nullopt);
      chat_id_ = std::move(restore.chat_id);
    } else {
      log::warn(kLogTarget, "agent chat could not be restored", log::kv("error", loaded.error()),
                log::kv("chat_id", restore.chat_id));
      post_transcript_row(s_.ui, "That chat could not be restored.", "error");
    }
    refresh_chats();
  }

  void handle(AgentRequest::SetProject& set) {
    leave_chat();
    history_.clear();
    chat_id_.reset();
    project_ = std::move(set.path);
    if (!project_) {
      restore_agent_chat(s_.ui, {}, std::nullopt);
      refresh_chats();
      return;
    }
    TranscriptEntries entries;
    std::optional<std::string> failure;
    auto listed = list_agent_chats(*project_);
    if (listed && !listed->empty()) {
      const std::string newest = listed->front().chat_id;
      auto loaded = restore_agent_session(*project_, newest);
      if (loaded) {
        history_ = std::move(loaded->history);
        entries = std::move(loaded->transcript);
        chat_id_ = newest;
      } else {
        // The unreadable chat keeps its file: the next save goes to a fresh
        // id, so its conversation can still be recovered by hand.
        failure = loaded.error();
        if (auto fresh = allocate_agent_chat_id(*project_)) {
          chat_id_ = std::move(*fresh);
        } else {
          failure = fmt::format("{}; {}", *failure, fresh.error());
        }
      }
    } else if (listed) {
      if (auto fresh = allocate_agent_chat_id(*project_)) {
        chat_id_ = std::move(*fresh);
      } else {
        failure = fresh.error();
      }
    } else {
      if (auto fresh = allocate_agent_chat_id(*project_)) {
        chat_id_ = std::move(*fresh);
        failure = listed.error();
      } else {
        failure = fmt::format("{}; {}", listed.error(), fresh.error());
      }
    }
    restore_agent_chat(s_.ui, std::move(entries), failure);
    refresh_chats();
  }

  AgentWorkerStart s_;
  std::optional<std::filesystem::path> project_;
  std::optional<std::string> chat_id_;
  std::vector<ai::AgentMessage> history_;
  PendingPlan pending_;
  std::optional<engine::Engine> sandbox_;
};

}  // namespace

std::expected<void, ai::ToolFailure> NoHostTools::prepare_host_call(const std::string& name, const json::Value&,
                                                                    ai::ToolEffect, const ai::CancelFlag&) {
  return std::unexpected(fmt::format("unknown host tool '{}'", name));
}

std::expected<ai::ToolOutput, ai::ToolFailure> NoHostTools::dispatch_host_tool(const std::string& name,
                                                                               const json::Value&,
                                                                               const ai::CancelFlag&) {
  return std::unexpected(fmt::format("unknown host tool '{}'", name));
}

void forward_agent_event_to_ui(const AssistantUiHandle& ui, const ai::AgentEvent& event) {
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, ai::AgentEvent::TextDelta>) {
          post_assistant_delta(ui, e.text);
        } else if constexpr (std::is_same_v<E, ai::AgentEvent::ReasoningDelta>) {
          post_reasoning_delta(ui, e.text);
        } else if constexpr (std::is_same_v<E, ai::AgentEvent::EditApplied>) {
          post_transcript_row(ui, e.edit.summary, "action");
        } else if constexpr (std::is_same_v<E, ai::AgentEvent::ToolActivity>) {
          post_transcript_row(ui, fmt::format("{}: {}", e.tool, e.line), "action");
        } else {
          decode_transcript_image(ui, e.image);
        }
      },
      event.value);
}

std::size_t history_size(const std::vector<ai::AgentMessage>& history) {
  std::size_t total = 0;
  for (const auto& message : history) total += message_size(message);
  return total;
}

void trim_history(std::vector<ai::AgentMessage>& history, std::size_t limit) {
  while (history_size(history) > limit) {
    std::size_t first_user = 0;
    for (std::size_t i = 1; i < history.size(); ++i) {
      if (std::holds_alternative<ai::UserMessage>(history[i])) {
        first_user = i;
        break;
      }
    }
    if (first_user == 0) return;
    history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(first_user));
  }
}

void run_agent_prompt(AgentWorkerStart start) { AgentWorkerThread(std::move(start)).run(); }

std::expected<AgentWorker, std::string> spawn_agent_worker(preview_worker::PreviewWorkerHandle preview,
                                                           AssistantUiHandle ui, AgentHostContext host) {
  auto [request_tx, request_rx] = channel<AgentRequest>();
  auto [approval_tx, approval_rx] = channel<ApprovalReply>();
  AgentWorkerHandle handle{std::move(request_tx), std::move(approval_tx), std::make_shared<std::atomic<bool>>(false),
                           std::make_shared<std::atomic<std::uint64_t>>(0)};
  AgentWorkerStart start{
      std::move(preview),     std::move(ui), std::move(host),         std::move(request_rx),
      std::move(approval_rx), handle.cancel, handle.pending_approval, std::make_shared<std::atomic<std::uint64_t>>(0)};
  auto thread = NamedThread::start("morvane-agent", [start = std::move(start)](std::stop_token stop) mutable {
    start.stop = std::move(stop);
    run_agent_prompt(std::move(start));
  });
  if (!thread) return std::unexpected(fmt::format("failed to spawn the agent worker thread: {}", thread.error()));
  return AgentWorker{std::move(handle), std::move(*thread)};
}

void send_initial_project(const AgentWorkerHandle& handle, std::optional<std::filesystem::path> project) {
  Sender<AgentRequest> requests = handle.requests;
  (void)requests.send(AgentRequest{AgentRequest::SetProject{std::move(project)}});
}

}  // namespace morvane::desktop::agent
