/*
 * Turns three environment variables into HostOptions and writes the page address out for other
 * processes. environment_value reads a variable in two calls, first for its size and then for its
 * text. parse_port reduces that text to a port, or to 0 when the text is unusable. write_page_url
 * writes into a sibling ".tmp" file, closes it, and only then replaces the target.
 */
#include "program/host_options.hpp"

#include <windows.h>

#include <charconv>
#include <optional>

#include "util/utf.hpp"

namespace kestrin::win32 {

namespace {

// The sizing call returns the length including the terminating null and 0 when the variable is
// absent. The second call returns the length without it, so "8080" gives needed 5, got 4 and a
// resize to 4. A got that is not below needed means the value grew between the calls, and it is
// treated as unset.
std::optional<std::wstring> environment_value(const wchar_t* name) {
    const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
    if (needed == 0) {
        return std::nullopt;
    }
    std::wstring value(needed, L'\0');
    const DWORD got = GetEnvironmentVariableW(name, value.data(), needed);
    if (got == 0 || got >= needed) {
        return std::nullopt;
    }
    value.resize(got);
    return value;
}

// from_chars must consume the whole string. An empty value, "8080x", "-1", "0" or "70000" all give
// 0, which leaves the port unset.
std::uint16_t parse_port(const std::wstring& text) {
    const std::string narrow = utf16_to_utf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
    unsigned value = 0;
    const auto [end, error] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
    if (error != std::errc() || end != narrow.data() + narrow.size() || value == 0 ||
        value > 65535) {
        return 0;
    }
    return static_cast<std::uint16_t>(value);
}

// Closes a file handle when it goes out of scope.
struct FileHandle {
    // Copying is deleted so that exactly one owner ever closes the handle.
    HANDLE h = INVALID_HANDLE_VALUE;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    explicit FileHandle(HANDLE handle) noexcept : h(handle) {}
    ~FileHandle() {
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
        }
    }
};

} // namespace

HostOptions host_options_from_environment() {
    HostOptions options;
    if (auto port = environment_value(L"KESTRIN_HOST_PORT")) {
        options.port = parse_port(*port);
    }
    if (auto file = environment_value(L"KESTRIN_PAGE_URL_FILE")) {
        options.url_file = *file;
    }
    // Only the exact value "1" turns the hooks on; any other value leaves them off.
    if (auto hooks = environment_value(L"KESTRIN_TEST_HOOKS")) {
        options.test_hooks = *hooks == L"1";
    }
    return options;
}

bool write_page_url(const std::wstring& file, const std::string& url) {
    if (file.empty()) {
        return false;
    }
    const std::wstring temp = file + L".tmp";
    const std::string line = url + "\n";
    {
        // Share mode 0 keeps other openers out while the temp file is written, and CREATE_ALWAYS
        // truncates a leftover temp from an earlier run. The enclosing block closes the handle
        // before the rename runs.
        FileHandle out(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
        if (out.h == INVALID_HANDLE_VALUE) {
            return false;
        }
        DWORD written = 0;
        // A short write counts as a failure, just like a failed call.
        if (!WriteFile(out.h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) ||
            written != line.size()) {
            return false;
        }
    }
    return MoveFileExW(temp.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

} // namespace kestrin::win32
