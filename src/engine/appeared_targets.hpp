#pragma once
// Files that appeared at a job's targets after its plan: another job or the user wrote a file
// where this job meant to create one. The copy does not replace such a file unasked (it fails
// with "File exists."); a rerun decides it by the job's conflict rule, as the plan would have.
#include "engine/job.hpp"

namespace kestrin {

class JobHost;

// Before a rerun copies: every pending item whose target now exists, though the item neither
// may replace it nor wrote it itself, meets the job's conflict rule ("ask" opens the conflict
// question for all of them at once). The items decided are installed afresh in the file list:
// replaced, skipped, renamed to the next free name, or by their times for "newer". An item
// whose name the planner made up, or whose target reaches another entry through its short
// name, gets the next free name whatever the rule (see decide_conflicts). Items the user asked
// to skip are left to be skipped. False when the question ended the run (stop).
[[nodiscard]] bool settle_appeared_targets(Job& job, JobHost& host);

} // namespace kestrin
