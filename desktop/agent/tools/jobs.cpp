#include "desktop/agent/tools/jobs.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "desktop/agent/tools/host_json.hpp"

namespace morvane::desktop::agent_jobs {

namespace {

using Failure = std::unexpected<std::string>;

json::Value object_schema(json::Value properties, json::Value required) {
  json::Value schema = json::Value::object();
  schema["type"] = "object";
  schema["additionalProperties"] = false;
  schema["properties"] = std::move(properties);
  schema["required"] = std::move(required);
  return schema;
}

json::Value job_id_schema() {
  json::Value properties = json::Value::object();
  properties["job_id"] = {{"type", "integer"}, {"minimum", 1}, {"description", "Positive background-job identifier."}};
  return object_schema(std::move(properties), json::Value::array({"job_id"}));
}

std::string unknown_job(std::uint64_t id) { return fmt::format("job {} is unknown or has been pruned", id); }

std::string already_finished(std::uint64_t id, jobs::JobState state) {
  return fmt::format("job {} is already {} and cannot be cancelled", id, jobs::to_string(state));
}

std::string committing(std::uint64_t id) {
  return fmt::format("job {} has begun committing and no longer accepts cancellation", id);
}

bool finished(jobs::JobState state) {
  return state == jobs::JobState::Done || state == jobs::JobState::Failed || state == jobs::JobState::Cancelled;
}

}  // namespace

std::vector<ai::HostToolSpec> job_tools() {
  return {
      {"job_list",
       "List known background jobs newest first, including state, progress, successful structured outputs, whether "
       "cancellation was requested, whether cancellation is still accepted, and elapsed time.",
       object_schema(json::Value::object(), json::Value::array()), ai::ToolEffect::ReadOnly},
      {"job_status",
       "Read one background job by job_id, including successful structured outputs and distinct cancel_requested and "
       "cancellable fields.",
       job_id_schema(), ai::ToolEffect::ReadOnly},
      {"job_cancel",
       "Request cooperative cancellation of a queued or running background job that has not begun committing.",
       job_id_schema(), ai::ToolEffect::Workspace},
  };
}

std::expected<std::uint64_t, std::string> parse_job_id_arg(std::string_view name, const json::Value& arguments) {
  for (const auto& [key, value] : arguments.items())
    if (key != "job_id") return Failure(fmt::format("{} has an unknown argument", name));
  const auto found = arguments.find("job_id");
  if (found == arguments.end()) return Failure(fmt::format("{} is missing required argument 'job_id'", name));
  // Only an unsigned integer literal parses as number_unsigned; 5.0, -3
  // and "7" do not.
  if (!found->is_number_unsigned() || found->get<std::uint64_t>() == 0)
    return Failure(fmt::format("{} argument 'job_id' must be a positive integer that fits in u64", name));
  return found->get<std::uint64_t>();
}

json::Value job_to_json(const jobs::JobInfo& job, jobs::Instant now) {
  std::map<std::string, std::string> outputs;
  for (const auto& [key, value] : job.outputs) outputs[key] = value;
  json::Value out_object = json::Value::object();
  for (auto& [key, value] : outputs) out_object[key] = value;
  json::Value out = json::Value::object();
  out["cancel_requested"] = job.cancel_requested;
  out["cancellable"] = job.cancellable;
  out["detail"] = job.detail;
  out["elapsed_ms"] = jobs::elapsed_ms(job, now);
  out["job_id"] = job.job_id;
  out["label"] = job.label;
  out["outputs"] = std::move(out_object);
  if (job.progress && std::isfinite(*job.progress)) {
    out["progress"] = static_cast<double>(*job.progress);
  } else {
    out["progress"] = nullptr;
  }
  out["state"] = std::string(jobs::to_string(job.state));
  return out;
}

json::Value list_jobs_tool(const jobs::JobRegistry& registry) {
  return agent_host_json::job_list_result(registry.list(), jobs::Instant::clock::now(), job_to_json);
}

std::expected<json::Value, std::string> job_status_tool(const jobs::JobRegistry& registry, std::uint64_t job_id) {
  const auto job = registry.get(job_id);
  if (!job) return Failure(unknown_job(job_id));
  json::Value out = json::Value::object();
  out["job"] = job_to_json(*job, jobs::Instant::clock::now());
  out["status"] = "ok";
  return out;
}

std::expected<json::Value, std::string> job_cancel_tool(const jobs::JobRegistry& registry, std::uint64_t job_id) {
  const auto job = registry.get(job_id);
  if (!job) return Failure(unknown_job(job_id));
  if (finished(job->state)) return Failure(already_finished(job_id, job->state));
  if (!job->cancellable) return Failure(committing(job_id));
  if (registry.cancel(job_id)) {
    json::Value out = json::Value::object();
    out["cancel_requested"] = true;
    out["job_id"] = job_id;
    out["status"] = "ok";
    return out;
  }
  const auto again = registry.get(job_id);
  if (!again) return Failure(unknown_job(job_id));
  if (finished(again->state)) return Failure(already_finished(job_id, again->state));
  if (again->cancellable) return Failure(fmt::format("job {} did not accept the cancellation request", job_id));
  return Failure(committing(job_id));
}

std::expected<ai::ToolOutput, std::string> run_job_tool(const jobs::JobRegistry& registry, std::string_view name,
                                                        const json::Value& arguments, const ai::CancelFlag& cancel) {
  constexpr std::string_view cancelled = "cancelled before the job tool could run";
  if (cancel.load()) return Failure(std::string(cancelled));
  if (name != "job_list" && name != "job_status" && name != "job_cancel")
    return Failure(fmt::format("unknown job tool '{}'", name));
  if (!arguments.is_object()) return Failure(fmt::format("{} arguments must be an object", name));
  std::uint64_t job_id = 0;
  if (name == "job_list") {
    if (!arguments.empty()) return Failure(fmt::format("{} does not accept arguments", name));
  } else {
    auto id = parse_job_id_arg(name, arguments);
    if (!id) return Failure(std::move(id).error());
    job_id = *id;
  }
  if (cancel.load()) return Failure(std::string(cancelled));

  std::expected<json::Value, std::string> result;
  if (name == "job_list") {
    result = list_jobs_tool(registry);
  } else if (name == "job_status") {
    result = job_status_tool(registry, job_id);
  } else {
    result = job_cancel_tool(registry, job_id);
  }
  if (!result) return Failure(std::move(result).error());
  auto text = agent_host_json::encode_tool_response(*result);
  if (!text) return Failure("could not encode job-tool response: " + text.error());
  return ai::ToolOutput{std::move(*text), {}};
}

}  // namespace morvane::desktop::agent_jobs
