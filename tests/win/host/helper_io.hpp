#pragma once
// What the single-instance helper processes share: reading their settings from the
// environment, appending a line to the log the test reads, and setting a named event the test
// waits on.
#include <windows.h>

#include <optional>
#include <string>

#include "host/unique_handle.hpp"

namespace kestrin::win32 {

inline std::wstring helper_env(const wchar_t* name) {
    wchar_t value[1024] = {};
    const DWORD n = GetEnvironmentVariableW(name, value, 1024);
    return n > 0 && n < 1024 ? std::wstring(value, n) : std::wstring();
}

// The instance's name, the log the test reads and the prefix of the events it waits on; none
// when the test left one out.
struct HelperSetup {
    std::wstring name;
    std::wstring log;
    std::wstring events;
};

inline std::optional<HelperSetup> helper_setup() {
    HelperSetup setup{helper_env(L"KC_INSTANCE_NAME"), helper_env(L"KC_INSTANCE_LOG"),
                      helper_env(L"KC_INSTANCE_EVENTS")};
    if (setup.name.empty() || setup.log.empty() || setup.events.empty()) {
        return std::nullopt;
    }
    return setup;
}

inline bool append_line(const std::wstring& path, const std::string& line) {
    HANDLE opened = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        return false;
    }
    const UniqueHandle file(opened);
    const std::string text = line + "\n";
    DWORD written = 0;
    return WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

inline void signal(const std::wstring& name) {
    const UniqueHandle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str()));
    if (event) {
        SetEvent(event.get());
    }
}

} // namespace kestrin::win32
