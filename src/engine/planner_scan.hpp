#pragma once
// The first half of a job's plan: make sure the destination folder exists, look at every
// source, move whole sources at once by a rename on one volume, name copies made into the
// source's own folder, and walk source folders into a list of planned files.
//
// No two planned files of one job share a target: a file whose target another file of the
// plan already takes gets the next free numbered name ("a (2).txt"), so nothing of the job
// silently replaces another of its own files. A folder whose target the volume reaches only as
// another entry (the target is that entry's short (8.3) name) takes the next free numbered name
// ("LONGFO~1 (2)"): merged into that entry, its files would meet others under other names, the
// job's own among them. Every scan starts from what the job's earlier plans put at the
// destination (Job::taken and its file items), so a later plan of the job treats those as its
// own, as one plan of everything would, and never as the user's.
#include <string>
#include <vector>

#include "engine/job.hpp"
#include "engine/job_host.hpp"
#include "engine/target_key.hpp"

namespace kestrin {

// What the scan hands to the checks.
struct ScanOutput {
    std::vector<PlanEntry> entries;       // scan order
    std::vector<std::string> create_dirs; // destination folders to create, walk order
    std::vector<std::string> walked_dirs; // source folders visited, walk order
    PlanTargets targets;                  // every entry's dst and every folder of create_dirs
    std::vector<UnlistedFolder> unlisted; // folders whose listing failed or broke off
    std::vector<std::size_t> unread;      // sources that could not be read (indexes)
};

enum class PlanStatus { proceed, stop, error };

struct PlanResult {
    PlanStatus status = PlanStatus::proceed;
    std::string error; // the reason when status is error
};

struct ScanResult {
    PlanStatus status = PlanStatus::proceed;
    std::string error;
    ScanOutput output;
};

// The destination check and the scan of every source. Error: the destination is unusable
// (nothing scanned, status still queued). Stop: cancel was seen. Proceed: `output` is filled.
// A source that an earlier plan of the job moved whole (the plan then stopped) is passed over
// while it is gone from its source path; one that is there again (the user put it back) is
// planned afresh.
[[nodiscard]] ScanResult scan_sources(Job& job, JobHost& host);

// Looks again at the sources (indexes into the job's sources) that an earlier run could not
// read, and lists again the folders whose listing failed or broke off, walking what was never
// walked below them (a source among them that the job moved whole is planned afresh when it is
// back at its source path, as in scan_sources). Only files the job does not hold yet are planned,
// and no target the job has taken (its files, its folders, the sources it moved whole) is met as a
// file of the user's. Stop: cancel was seen. Proceed: `output` is filled.
[[nodiscard]] ScanResult rescan(Job& job, JobHost& host, const std::vector<std::size_t>& sources,
                                const std::vector<UnlistedFolder>& folders);

// The whole plan: the scan, then the checks and the installation of the file list.
[[nodiscard]] PlanResult plan_job(Job& job, JobHost& host);

// What a rerun of a planned job does before it copies: it creates the destination folders that
// an earlier run could not, and looks again at the sources it could not read and the folders
// whose listing failed or broke off, adding what they hold under the job's conflict rule. Whatever
// still fails is reported again and kept for the next rerun. Stop: cancel was seen, or a question
// ended it (nothing added).
[[nodiscard]] PlanStatus complete_plan(Job& job, JobHost& host);

} // namespace kestrin
