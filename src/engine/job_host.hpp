#pragma once
// The table of operations through which a running job reaches the application. The engine
// never includes the application; the application implements this interface and hands it to
// start_job together with the job.
#include <memory>

namespace kestrin {

struct Job;

class JobHost {
public:
    JobHost() = default;
    JobHost(const JobHost&) = delete;
    JobHost& operator=(const JobHost&) = delete;
    virtual ~JobHost() = default;

    // True while the job must keep waiting for its turn on its volumes. Asked from the job's
    // thread before it plans and again every queue re-check while the answer stays true; several
    // job threads may ask at the same time.
    [[nodiscard]] virtual bool must_wait(const Job& job) = 0;

    // Something the page shows has changed. Cheap; called often from job and worker threads.
    virtual void mark_dirty() = 0;

    // Called once per run on the job's thread, after the final status and the phase "end" are
    // set. No job lock is held during the call.
    virtual void job_finished(const std::shared_ptr<Job>& job) = 0;
};

} // namespace kestrin
