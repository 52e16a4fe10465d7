/*
 * Turns paths into their comparison form and keeps the planner's file and folder targets in two
 * separate sets of those keys.
 */
#include "engine/target_key.hpp"

#include "util/path.hpp"
#include "util/unicode_case.hpp"

namespace kestrin {

std::string target_key(std::string_view path) {
    return to_upper_units(normalize_path(path));
}

// Because paths are stored as keys, paths that differ only in letter case land on one entry.
void PlanTargets::add_file(std::string_view path) {
    files_.insert(target_key(path));
}
void PlanTargets::add_folder(std::string_view path) {
    folders_.insert(target_key(path));
}
bool PlanTargets::has_file(std::string_view path) const {
    return files_.count(target_key(path)) != 0;
}
bool PlanTargets::has_folder(std::string_view path) const {
    return folders_.count(target_key(path)) != 0;
}

} // namespace kestrin
