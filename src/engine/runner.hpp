#pragma once
// A job's life on its own thread: the queue wait, the plan, the copy phase, the removal of a
// move's emptied folders, the final status, and the rerun of failed files.
#include <memory>

#include "engine/job.hpp"
#include "engine/workers.hpp"

namespace kestrin {

class JobHost;

// Files of at least this size are copied one at a time on the job thread.
inline constexpr std::uint64_t LARGE_FILE_MIN = SMALL_FILE_LIMIT;

// Starts the job's thread "job-{id}", which runs job_runner and is detached, unless the
// launcher kept it (answered an empty thread) for its owner to join. Answers false without
// starting anything while a run of this job is still going. When the system refuses the
// thread, the job ends failed with an error text and host.job_finished runs on the calling
// thread, so the job never stays queued.
bool start_job(const JobPtr& job, JobHost& host, const ThreadLauncher& launch = default_launcher());

// The thread body: run_job, finish_job, then host.job_finished. An exception out of the run
// ends the job failed with an error text; the finished handling runs whatever happens.
void job_runner(const JobPtr& job, JobHost& host);

// Queue wait, plan (once; a rerun only completes what the plan could not do, see
// complete_plan, and decides the targets that appeared since, see settle_appeared_targets),
// copy phase and a move's folder clean-up. Answers false only when the plan failed with an
// error text or the copy phase broke down.
[[nodiscard]] bool run_job(Job& job, JobHost& host);

// Sets the final status from the flags, the file states and the errors, then the phase "end".
void finish_job(Job& job, bool ok);

// Reruns the failed files of an ended job: failed items back to pending, the job's errors
// emptied but for those about what the rerun does not look at again (see LastingError),
// cancel and pause cleared, status queued, and a new run started. The rerun scans nothing
// again, except the sources the plan could not read and the folders it could not list
// (and it creates those it could not create), which keep the job from ending clean until a run
// has listed and copied them. Refused (false) for a job that has not ended, and for one whose
// previous run is still finishing; of two retries at the same moment only one starts a run.
bool retry_failed(const JobPtr& job, JobHost& host,
                  const ThreadLauncher& launch = default_launcher());

} // namespace kestrin
