#pragma once
// The start of a launch: the single-instance claim first, then, only in the launch that runs,
// the stored records. A launch that hands over its arguments reads no stored file, and a launch
// that waited for a quitting instance to end reads what that instance wrote last.
#include <windows.h>

#include <functional>
#include <string_view>

#include "host/single_instance.hpp"
#include "records/data_files.hpp"
#include "sys/file_system.hpp"
#include "sys/system.hpp"

namespace kestrin::win32 {

// What the launch that runs starts from.
struct StartRecords {
    // Each waited for a few seconds while another program holds the file.
    SettingsLoad settings;
    HistoryLoad history;
};

struct InstanceStart {
    SingleInstance::Role role = SingleInstance::Role::failed;
    StartRecords records; // read only when `role` is first
};

// Claims the single instance (see SingleInstance::claim; the hand-overs to come arrive only
// once the caller's event loop runs) and, when this launch is the one that runs, reads its
// records from the data folder.
[[nodiscard]] InstanceStart claim_instance(SingleInstance& single_instance, HINSTANCE instance,
                                           std::wstring_view name, const LaunchHandOver& launch,
                                           std::function<void(LaunchHandOver)> on_second_instance,
                                           const FileSystem& fs, const System& system,
                                           DWORD answer_bound_ms = kHandOverAnswerMs);

} // namespace kestrin::win32
