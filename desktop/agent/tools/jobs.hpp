#pragma once
// The assistant's `job` tools: list the background jobs, read one, and ask
// one to stop. They read the process-wide job registry through its own
// locked operations and answer with one compact JSON object.
//
// Runs on the assistant's thread; the registry may change between two of
// its calls, which `job_cancel` reports on its second look.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tool_host.hpp"
#include "core/json.hpp"
#include "jobs/job_registry.hpp"

namespace morvane::desktop::agent_jobs {

// `job_list`, `job_status`, `job_cancel`, in list order.
std::vector<ai::HostToolSpec> job_tools();

std::expected<ai::ToolOutput, std::string> run_job_tool(const jobs::JobRegistry& registry, std::string_view name,
                                                        const json::Value& arguments, const ai::CancelFlag& cancel);

std::expected<std::uint64_t, std::string> parse_job_id_arg(std::string_view name, const json::Value& arguments);

json::Value job_to_json(const jobs::JobInfo& job, jobs::Instant now);
json::Value list_jobs_tool(const jobs::JobRegistry& registry);
std::expected<json::Value, std::string> job_status_tool(const jobs::JobRegistry& registry, std::uint64_t job_id);
std::expected<json::Value, std::string> job_cancel_tool(const jobs::JobRegistry& registry, std::uint64_t job_id);

}  // namespace morvane::desktop::agent_jobs
