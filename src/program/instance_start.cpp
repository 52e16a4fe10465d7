/*
 * Claims the single instance and, only when the role comes back as first, loads the settings and
 * then the history, each waiting up to START_HELD_WAIT. Every other role returns
 * default-constructed records, which the caller must not use.
 */
#include "program/instance_start.hpp"

#include <utility>

namespace kestrin::win32 {

InstanceStart claim_instance(SingleInstance& single_instance, HINSTANCE instance,
                             std::wstring_view name, const LaunchHandOver& launch,
                             std::function<void(LaunchHandOver)> on_second_instance,
                             const FileSystem& fs, const System& system, DWORD answer_bound_ms) {
    InstanceStart start;
    start.role = single_instance.claim(instance, name, launch, std::move(on_second_instance),
                                       answer_bound_ms);
    if (start.role == SingleInstance::Role::first) {
        start.records.settings = load_settings_waiting(fs, system, START_HELD_WAIT);
        start.records.history = load_history_waiting(fs, system, START_HELD_WAIT);
    }
    return start;
}

} // namespace kestrin::win32
