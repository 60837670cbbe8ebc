#pragma once
// JobRegistry: the process-wide list of background jobs that the rest of the
// program can inspect and cancel. A shared handle (copies share one list);
// every operation takes the registry's one mutex for its whole run and hands
// out independent copies. Any thread may call it.
//
// Cancellation is cooperative: `cancel` raises the job's shared flag and the
// code running the job notices it and records the job's end.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvane::jobs {

enum class JobState : std::uint8_t { Queued, Running, Done, Failed, Cancelled };

// "queued", "running", "done", "failed", "cancelled".
std::string_view to_string(JobState state) noexcept;

using Instant = std::chrono::steady_clock::time_point;

struct JobInfo {
  std::string label;
  std::string detail;
  std::vector<std::pair<std::string, std::string>> outputs;
  std::optional<float> progress;
  Instant started_at{};
  std::optional<Instant> finished_at;
  std::uint64_t job_id = 0;
  bool cancellable = false;
  bool cancel_requested = false;
  JobState state = JobState::Queued;
};

struct JobRecord {
  JobInfo info;
  std::shared_ptr<std::atomic<bool>> cancel_token;  // absent for jobs that cannot be stopped
};

// Whole milliseconds from the start to the end (or to `now` while running);
// the largest value when the count does not fit.
std::uint64_t elapsed_ms(const JobInfo& job, Instant now);

class JobRegistry {
 public:
  static JobRegistry create();

  std::optional<JobInfo> get(std::uint64_t job_id) const;
  // Newest (highest id) first.
  std::vector<JobInfo> list() const;
  // True when the job is queued or running and has a cancel token: the
  // token is raised and the request recorded.
  bool cancel(std::uint64_t job_id) const;

  // Adds a job, keeping ids unique and ascending; false for an id already
  // present.
  bool insert(JobRecord record) const;

 private:
  struct Shared {
    mutable std::mutex mutex;
    std::vector<JobRecord> records;  // ascending job_id
  };
  explicit JobRegistry(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::unique_lock<std::mutex> lock() const;

  std::shared_ptr<Shared> shared_;
};

}  // namespace morvane::jobs
