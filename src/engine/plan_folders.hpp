#pragma once
// The destination folders of a job's plan. Each is created, or merged into when a folder of its
// name is there. A planned name that the volume takes for an entry of another name is never
// merged into: on a volume with short (8.3) names, a folder "LONGFO~1" of the plan opens the
// "Long Folder Name" that is there, perhaps one the plan itself has just created. Its files
// would land among that folder's under other names, where one of them could go over a file of
// the job's own or of the user's. Such a folder moves, with everything the job plans inside it,
// to the next free numbered name ("LONGFO~1 (2)"), as a folder that meets a file of the job does.
#include <string>

#include "engine/job.hpp"
#include "engine/planner_scan.hpp"

namespace kestrin {

// Creates the folders of a scan about to be installed, in walk order (parents first), with
// their missing parents. One that cannot be made is reported ("Can't create folder {}: {}") and
// kept for a rerun, once however often it fails. One whose name reaches an entry of another
// name (at once, or once the folders after it are made) is not made there: it takes the next
// free numbered name that nothing on the disk, no target of the job (`kept`, its folders) and
// none of the scan takes, and the scan's entries, folders and unlisted folders inside it move
// along, their names the planner's own from then on.
void make_plan_folders(Job& job, ScanOutput& scan, const FileList& kept);

// Before a rerun writes beneath the folders of the plan that an earlier run made (or merged
// into), each is read again under its own name, parents first: the folders above the items still
// to be transferred and the folders still to be listed. The user may have deleted one since, or
// put in its place a folder whose short name is its name; its files would then land in that
// folder, where a file of the job's own or of the user's could be gone over. One no longer there
// under its own name (and every such folder inside it) joins the folders that could not be
// created: make_uncreated_folders makes it again, or moves it to a free numbered name.
void recheck_made_folders(Job& job);

// The folders that an earlier run of the job could not create, created now as in
// make_plan_folders. One whose name reaches an entry of another name moves with the job's items
// still to be transferred (new items in the file list), its unlisted folders and its other
// uncreated folders inside it.
void make_uncreated_folders(Job& job);

} // namespace kestrin
