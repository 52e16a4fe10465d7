#pragma once
// Real launches of a helper program that claims the single instance, for the tests of the
// hand-off and of the program's start: each launch gets the instance name, a log and a set of
// named events through its environment (KC_INSTANCE_NAME, KC_INSTANCE_LOG, KC_INSTANCE_EVENTS;
// the events "<name>.ready", ".received", ".pending", ".go" and ".refused", as
// tests/win/host/instance_helper.cpp describes them).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/single_instance.hpp"
#include "host/unique_handle.hpp"
#include "host/wide_text.hpp"

namespace kestrin::win32::instance_launches {

inline constexpr DWORD kBoundMs = 60000; // bound on every wait: a fault fails instead of hanging

// A name no other test process uses at the same time.
inline std::wstring unique_name(const wchar_t* what) {
    static int counter = 0;
    return std::wstring(L"kc.test.") + what + L"." + std::to_wstring(GetCurrentProcessId()) + L"." +
           std::to_wstring(++counter);
}

// KC_TEST_TMP as a Windows path (Wine shows the build machine's folders on Z:).
inline std::wstring scratch_dir() {
    const char* value = std::getenv("KC_TEST_TMP");
    std::string path = (value != nullptr && *value != '\0') ? value : ".";
    if (path.front() == '/') {
        path = "Z:" + path;
    }
    for (char& c : path) {
        c = c == '/' ? '\\' : c;
    }
    std::wstring wide = to_wide(path);
    CreateDirectoryW(wide.c_str(), nullptr);
    return wide;
}

// A helper program built beside the test program.
inline std::wstring helper_path(std::wstring_view exe) {
    wchar_t own[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    std::wstring path(own);
    path.resize(path.find_last_of(L'\\') + 1);
    return path + std::wstring(exe);
}

// One argument as the command-line parser reads it back.
inline std::wstring quote(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return arg;
    }
    std::wstring out = L"\"";
    for (std::size_t i = 0;; ++i) {
        std::size_t backslashes = 0;
        while (i < arg.size() && arg[i] == L'\\') {
            ++i;
            ++backslashes;
        }
        if (i == arg.size()) {
            out.append(backslashes * 2, L'\\');
            break;
        }
        if (arg[i] == L'"') {
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        out += arg[i];
    }
    return out + L"\"";
}

inline std::string read_file(const std::wstring& path) {
    std::ifstream in(to_utf8(path), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The hand-overs a log holds after the given prefix ("first " or "received "), in order.
inline std::vector<LaunchHandOver> log_entries(const std::wstring& log, const std::string& prefix) {
    std::vector<LaunchHandOver> out;
    std::istringstream lines(read_file(log));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(prefix, 0) == 0) {
            std::optional<LaunchHandOver> entry = decode_hand_over(line.substr(prefix.size()));
            EXPECT_TRUE(entry.has_value()) << line;
            if (entry) {
                out.push_back(std::move(*entry));
            }
        }
    }
    return out;
}

// A launch's own settings: the first launch's UI thread busy until released, and a later
// launch's bound on its wait for the answer.
struct LaunchMode {
    bool busy = false;
    std::wstring answer_ms;
};

// Launches of the helper that share one instance name, log and set of events.
class HelperLaunches {
public:
    explicit HelperLaunches(std::wstring_view exe)
        : program_(helper_path(exe)), name_(unique_name(L"instance")),
          log_(scratch_dir() + L"\\" + name_ + L".log"),
          ready_(CreateEventW(nullptr, TRUE, FALSE, (name_ + L".ready").c_str())),
          received_(CreateEventW(nullptr, FALSE, FALSE, (name_ + L".received").c_str())),
          pending_(CreateEventW(nullptr, TRUE, FALSE, (name_ + L".pending").c_str())),
          go_(CreateEventW(nullptr, TRUE, FALSE, (name_ + L".go").c_str())),
          refused_(CreateEventW(nullptr, TRUE, FALSE, (name_ + L".refused").c_str())) {
        DeleteFileW(log_.c_str());
    }
    ~HelperLaunches() {
        for (const UniqueHandle& process : processes_) {
            if (WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT) {
                TerminateProcess(process.get(), 99); // only after a failed test
            }
        }
        DeleteFileW(log_.c_str());
    }

    // Starts the helper with these arguments in this folder; its process handle.
    HANDLE start(const std::vector<std::wstring>& args, const std::wstring& cwd,
                 const LaunchMode& mode = {}) {
        SetEnvironmentVariableW(L"KC_INSTANCE_NAME", name_.c_str());
        SetEnvironmentVariableW(L"KC_INSTANCE_LOG", log_.c_str());
        SetEnvironmentVariableW(L"KC_INSTANCE_EVENTS", name_.c_str());
        SetEnvironmentVariableW(L"KC_INSTANCE_BUSY", mode.busy ? L"1" : nullptr);
        SetEnvironmentVariableW(L"KC_INSTANCE_ANSWER_MS",
                                mode.answer_ms.empty() ? nullptr : mode.answer_ms.c_str());
        const std::wstring& program = program_;
        std::wstring line = L"\"" + program + L"\"";
        for (const std::wstring& arg : args) {
            line += L" " + quote(arg);
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            cwd.c_str(), &startup, &info)) {
            ADD_FAILURE() << "the helper did not start (os error " << GetLastError() << ")";
            return nullptr;
        }
        CloseHandle(info.hThread);
        processes_.emplace_back(info.hProcess);
        return info.hProcess;
    }

    // The exit code once the process ended, or -1 when it did not end within the bound.
    static long exit_code(HANDLE process) {
        if (process == nullptr || WaitForSingleObject(process, kBoundMs) != WAIT_OBJECT_0) {
            return -1;
        }
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        return static_cast<long>(code);
    }

    [[nodiscard]] bool wait_ready() const {
        return WaitForSingleObject(ready_.get(), kBoundMs) == WAIT_OBJECT_0;
    }
    [[nodiscard]] bool wait_received() const {
        return WaitForSingleObject(received_.get(), kBoundMs) == WAIT_OBJECT_0;
    }
    // A hand-over waits for the busy first launch's UI thread.
    [[nodiscard]] bool wait_pending() const {
        return WaitForSingleObject(pending_.get(), kBoundMs) == WAIT_OBJECT_0;
    }
    // The quitting first launch refused a hand-over of this later launch (false at once when
    // that launch ends first).
    [[nodiscard]] bool wait_refused(HANDLE later) const {
        const HANDLE either[] = {refused_.get(), later};
        return WaitForMultipleObjects(2, either, FALSE, kBoundMs) == WAIT_OBJECT_0;
    }
    // Lets the busy first launch go on to handle its messages, or the quitting one end.
    void release() const { SetEvent(go_.get()); }
    void reset_ready() const { ResetEvent(ready_.get()); }
    [[nodiscard]] const std::wstring& log() const { return log_; }

private:
    std::wstring program_;
    std::wstring name_;
    std::wstring log_;
    UniqueHandle ready_;
    UniqueHandle received_;
    UniqueHandle pending_;
    UniqueHandle go_;
    UniqueHandle refused_;
    std::vector<UniqueHandle> processes_;
};

} // namespace kestrin::win32::instance_launches
