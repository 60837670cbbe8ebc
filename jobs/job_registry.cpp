#include "jobs/job_registry.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace morvane::jobs {
namespace {

// The record with `job_id` in a list sorted by id, or null.
template <class Records>
auto find(Records& records, std::uint64_t job_id) -> decltype(&records.front()) {
  auto it = std::lower_bound(records.begin(), records.end(), job_id,
                             [](const JobRecord& r, std::uint64_t id) { return r.info.job_id < id; });
  return it != records.end() && it->info.job_id == job_id ? &*it : nullptr;
}

}  // namespace

std::string_view to_string(JobState state) noexcept {
  switch (state) {
    case JobState::Queued: return "queued";
    case JobState::Running: return "running";
    case JobState::Done: return "done";
    case JobState::Failed: return "failed";
    case JobState::Cancelled: return "cancelled";
  }
  return "queued";
}

std::uint64_t elapsed_ms(const JobInfo& job, Instant now) {
  const Instant end = job.finished_at.value_or(now);
  if (end <= job.started_at) return 0;
  const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(end - job.started_at).count();
  return span < 0 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(span);
}

JobRegistry JobRegistry::create() { return JobRegistry(std::make_shared<Shared>()); }

std::unique_lock<std::mutex> JobRegistry::lock() const {
  try {
    return std::unique_lock<std::mutex>(shared_->mutex);
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "job registry lock unusable: %s\n", e.what());
    std::abort();
  }
}

std::optional<JobInfo> JobRegistry::get(std::uint64_t job_id) const {
  auto guard = lock();
  const JobRecord* record = find(std::as_const(shared_->records), job_id);
  if (record == nullptr) return std::nullopt;
  return record->info;
}

std::vector<JobInfo> JobRegistry::list() const {
  auto guard = lock();
  std::vector<JobInfo> out;
  out.reserve(shared_->records.size());
  for (auto it = shared_->records.rbegin(); it != shared_->records.rend(); ++it) out.push_back(it->info);
  return out;
}

bool JobRegistry::cancel(std::uint64_t job_id) const {
  auto guard = lock();
  JobRecord* record = find(shared_->records, job_id);
  if (record == nullptr || !record->cancel_token) return false;
  if (record->info.state != JobState::Queued && record->info.state != JobState::Running) return false;
  record->cancel_token->store(true);
  record->info.cancel_requested = true;
  return true;
}

bool JobRegistry::insert(JobRecord record) const {
  auto guard = lock();
  auto& records = shared_->records;
  auto it = std::lower_bound(records.begin(), records.end(), record.info.job_id,
                             [](const JobRecord& r, std::uint64_t id) { return r.info.job_id < id; });
  if (it != records.end() && it->info.job_id == record.info.job_id) return false;
  records.insert(it, std::move(record));
  return true;
}

}  // namespace morvane::jobs
