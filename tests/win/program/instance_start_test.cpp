// The start of a launch as the program makes it, between real processes of a helper that
// starts through the program's own claim_instance (start_helper.cpp): only the launch that
// runs reads the stored records, and it reads them once it runs.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "records/data_files.hpp"
#include "sys/win32/backend.hpp"
#include "win/host/helper_launches.hpp"

namespace kestrin::win32 {
namespace {

using namespace instance_launches;

constexpr std::wstring_view kHelper = L"program_start_helper.exe";

// A data folder of the test's own, given to the helpers through APPDATA.
class DataFolder {
public:
    DataFolder()
        : appdata_(scratch_dir() + L"\\" + unique_name(L"appdata")),
          dir_(appdata_ + L"\\com.kestrinhq.copier") {
        CreateDirectoryW(appdata_.c_str(), nullptr);
        CreateDirectoryW(dir_.c_str(), nullptr);
        SetEnvironmentVariableW(L"APPDATA", appdata_.c_str());
    }
    ~DataFolder() {
        for (const wchar_t* name : {L"history.json", L"history.json.tmp", L"settings.json",
                                    L"settings.json.unloaded", L"settings.json.tmp"}) {
            DeleteFileW(path(name).c_str());
        }
        RemoveDirectoryW(dir_.c_str());
        RemoveDirectoryW(appdata_.c_str());
        SetEnvironmentVariableW(L"APPDATA", nullptr);
    }

    [[nodiscard]] std::wstring path(std::wstring_view name) const {
        return dir_ + L"\\" + std::wstring(name);
    }
    [[nodiscard]] bool has(std::wstring_view name) const {
        return GetFileAttributesW(path(name).c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    // The titles in history.json, newest first.
    [[nodiscard]] static std::vector<std::string> history_titles() {
        std::vector<std::string> titles;
        for (const HistoryEntry& e : load_history(real_file_system(), real_system())) {
            titles.push_back(e.title);
        }
        return titles;
    }

private:
    std::wstring appdata_;
    std::wstring dir_;
};

// A launch that waits for a quitting instance to end becomes the first instance with the
// history that instance wrote last (the jobs its quit cancelled): its own first write keeps
// those entries. The launch that only hands over the quit reads no stored file: a settings file
// that another program holds then costs it nothing and leaves no trace.
TEST(ProgramStart, ALaunchThatWaitedOutAQuittingInstanceKeepsItsLastHistory) {
    DataFolder data;
    write_history(real_file_system(), real_system(),
                  {HistoryEntry{1, "copy", "earlier", "D:\\", 0, 1, 0, 0.0, 0.0, 0.0, "done"}});
    HelperLaunches launches(kHelper);
    const std::wstring scratch = scratch_dir();
    HANDLE first = launches.start({L"A"}, scratch);
    ASSERT_TRUE(launches.wait_ready()) << "the first launch never became ready";
    {
        // Held with no sharing, as a backup tool holds it.
        HANDLE file = CreateFileW(data.path(L"settings.json").c_str(), GENERIC_READ, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
        const UniqueHandle held(file);
        EXPECT_EQ(HelperLaunches::exit_code(launches.start({L"--quit"}, scratch)), 10);
        EXPECT_FALSE(data.has(L"settings.json.unloaded")) << "the hand-over read settings.json";
    }
    ASSERT_TRUE(launches.wait_received()) << "the first launch never began quitting";
    launches.reset_ready();

    HANDLE second = launches.start({L"B"}, scratch);
    ASSERT_TRUE(launches.wait_refused(second)) << "the quitting instance took the hand-over";
    launches.release(); // the quitting instance writes its last entry and ends
    EXPECT_EQ(HelperLaunches::exit_code(first), 0);
    ASSERT_TRUE(launches.wait_ready()) << "the refused launch never became the first instance";
    EXPECT_EQ(DataFolder::history_titles(),
              (std::vector<std::string>{"B", "A quitting", "A", "earlier"}));

    EXPECT_EQ(HelperLaunches::exit_code(launches.start({L"--stop"}, scratch)), 10);
    EXPECT_EQ(HelperLaunches::exit_code(second), 0);
}

} // namespace
} // namespace kestrin::win32
