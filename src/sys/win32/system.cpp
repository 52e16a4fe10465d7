// Environment, temporary folder, message texts and clocks through Win32 calls.
#include <windows.h>

#include <string>
#include <thread>

#include "sys/win32/system.hpp"
#include "sys/win32/wide.hpp"

namespace kestrin::win32 {

namespace {

// Capacity in UTF-16 units handed to FormatMessageW; the message and its terminating NUL must fit
// in it.
constexpr DWORD message_units = 2048;
// Codes carrying this bit are NT status values wrapped as HRESULTs; system_message clears it and
// looks the rest up in NTDLL's message table, so 0xD0000022 becomes 0xC0000022.
constexpr std::uint32_t nt_status_facility_bit = 0x10000000;
// FILETIME of 1970-01-01 00:00 UTC.
constexpr std::uint64_t unix_epoch_filetime = 116'444'736'000'000'000ull;

// False when a high surrogate has no low surrogate right after it or a low surrogate stands alone;
// D83D DE00 passes, while a trailing D83D or a lone DC00 fails.
bool is_valid_utf16(std::wstring_view units) noexcept {
    for (std::size_t i = 0; i < units.size(); ++i) {
        const auto u = static_cast<char16_t>(units[i]);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= units.size()) {
                return false;
            }
            const auto next = static_cast<char16_t>(units[i + 1]);
            if (next < 0xDC00 || next > 0xDFFF) {
                return false;
            }
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

using GetTempPath2Fn = DWORD(WINAPI*)(DWORD, LPWSTR);

// GetTempPath2W exists only on newer systems (not in Wine 8): looked up at run time.
GetTempPath2Fn temp_path2() noexcept {
    // The static is initialised once even with several threads calling; a null result sends
    // temp_folder to GetTempPathW.
    static const GetTempPath2Fn fn = [] {
        HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
        if (kernel == nullptr) {
            return GetTempPath2Fn{nullptr};
        }
        return reinterpret_cast<GetTempPath2Fn>(
            reinterpret_cast<void*>(::GetProcAddress(kernel, "GetTempPath2W")));
    }();
    return fn;
}

using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// SetThreadDescription exists from Windows 10 1607 on: looked up at run time.
SetThreadDescriptionFn set_thread_description() noexcept {
    // Null when the export is missing, and name_current_thread then does nothing.
    static const SetThreadDescriptionFn fn = [] {
        HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
        if (kernel == nullptr) {
            return SetThreadDescriptionFn{nullptr};
        }
        return reinterpret_cast<SetThreadDescriptionFn>(
            reinterpret_cast<void*>(::GetProcAddress(kernel, "SetThreadDescription")));
    }();
    return fn;
}

} // namespace

void Win32System::name_current_thread(std::string_view name) const {
    // The temporary wide name below lives until the call returns, so its pointer stays valid for
    // the whole call.
    if (const SetThreadDescriptionFn fn = set_thread_description()) {
        // The result is not looked at: Wine answers a success code other than S_OK.
        (void)fn(::GetCurrentThread(), to_wide(name).c_str());
    }
}

std::optional<std::string> Win32System::env(std::string_view name) const {
    if (name.find('\0') != std::string_view::npos) {
        return std::nullopt; // no variable has such a name
    }
    const std::wstring wide_name = to_wide(name);
    // GetEnvironmentVariableW answers the length without the NUL when the value fits and the size
    // needed with the NUL when not: a 300-unit value first answers 301, the buffer grows to 301,
    // and the second call answers 300.
    std::wstring buffer(256, L'\0');
    for (;;) {
        // An empty value answers 0 like a missing one; only the last error tells them apart.
        ::SetLastError(ERROR_SUCCESS);
        const DWORD n = ::GetEnvironmentVariableW(wide_name.c_str(), buffer.data(),
                                                  static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
                return std::nullopt;
            }
            // Any other last error counts as a present but empty variable.
            return std::string();
        }
        if (n < buffer.size()) {
            buffer.resize(n);
            return from_wide(buffer);
        }
        buffer.assign(n, L'\0'); // n counts the terminating NUL when the buffer was too small
    }
}

SysResult<std::string> Win32System::temp_folder() const {
    std::wstring buffer(MAX_PATH + 1, L'\0');
    const GetTempPath2Fn fn2 = temp_path2();
    // Four tries bound the loop, after which ERROR_INSUFFICIENT_BUFFER is reported; the buffer
    // starts at MAX_PATH + 1, that is 261 units, and grows to the reported size plus one.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD n =
            fn2 != nullptr ? fn2(size, buffer.data()) : ::GetTempPathW(size, buffer.data());
        if (n == 0) {
            return SysResult<std::string>::failure(static_cast<std::uint32_t>(::GetLastError()));
        }
        // A fitting result answers its length without the NUL, so n < size means success.
        if (n < size) {
            buffer.resize(n);
            return SysResult<std::string>::success(from_wide(buffer));
        }
        buffer.assign(n + 1, L'\0');
    }
    return SysResult<std::string>::failure(ERROR_INSUFFICIENT_BUFFER);
}

SystemMessage Win32System::system_message(std::uint32_t code) const {
    DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    HMODULE module = nullptr;
    DWORD id = code;
    // The NTDLL table is used only when that module is found; otherwise the unchanged code goes to
    // the system table.
    if ((code & nt_status_facility_bit) != 0) {
        module = ::GetModuleHandleW(L"NTDLL.DLL");
        if (module != nullptr) {
            id = code & ~nt_status_facility_bit;
            flags = FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS;
        }
    }
    std::wstring buffer(message_units, L'\0');
    const DWORD n = ::FormatMessageW(flags, module, id, 0, buffer.data(), message_units, nullptr);
    if (n == 0) {
        // A failed lookup reports FormatMessageW's error with true and no text; text that is not
        // valid UTF-16 reports 0 with false instead.
        return SystemMessage{static_cast<std::uint32_t>(::GetLastError()), true, {}};
    }
    buffer.resize(n);
    if (!is_valid_utf16(buffer)) {
        return SystemMessage{0, false, {}};
    }
    return SystemMessage{0, true, from_wide(buffer)};
}

MonoTime Win32System::monotonic_now() const {
    // steady_clock never moves backwards when the wall clock is set.
    return std::chrono::steady_clock::now();
}

void Win32System::sleep_for(std::chrono::milliseconds duration) const {
    std::this_thread::sleep_for(duration);
}

std::uint64_t Win32System::unix_seconds() const {
    FILETIME now{};
    ::GetSystemTimePreciseAsFileTime(&now);
    const std::uint64_t ft =
        (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    // A clock before 1970 yields 0 instead of wrapping the unsigned difference.
    if (ft < unix_epoch_filetime) {
        return 0;
    }
    // FILETIME counts 100-nanosecond ticks, so dividing by 10,000,000 gives whole seconds,
    // truncated: 25,000,000 ticks past the epoch give 2.
    return (ft - unix_epoch_filetime) / 10'000'000ull;
}

} // namespace kestrin::win32
