#include "engine/planner_checks.hpp"
#include "engine/planner_scan.hpp"

namespace kestrin {

PlanResult plan_job(Job& job, JobHost& host) {
    ScanResult scan = scan_sources(job, host);
    if (scan.status != PlanStatus::proceed) {
        return {scan.status, std::move(scan.error)};
    }
    ScanOutput& out = scan.output;
    const bool installed = check_and_install(job, host, std::move(out.entries), out.create_dirs,
                                             std::move(out.walked_dirs));
    return {installed ? PlanStatus::proceed : PlanStatus::stop, {}};
}

} // namespace kestrin
