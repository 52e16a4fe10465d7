/*
 * Brings the runtime's client DLL into the process and wraps its undocumented environment entry
 * point as a CreateEnvironment. It also sets up what the process must have before that entry is
 * first used: a background colour in an environment variable and an application id. Besides that,
 * it builds the profile folder path under local application data and turns HRESULTs into text for
 * messages. load_runtime's create stays empty unless both the load and the entry lookup succeed.
 */
#include "host/webview2/runtime_loader.hpp"

#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>

#include "host/com_ptr.hpp"
#include "host/wide_text.hpp"

namespace kestrin::win32::wv2 {

LoadedRuntime load_runtime(const std::wstring& client_dll) {
    LoadedRuntime loaded;
    // Its own folder first for the DLL's dependencies, as the runtime expects.
    HMODULE module = LoadLibraryExW(client_dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    // GetLastError is read here, right after the failed load, before any other call can overwrite
    // it.
    if (module == nullptr) {
        loaded.error = "cannot load " + to_utf8(client_dll) + " (os error " +
                       std::to_string(GetLastError()) + ")";
        return loaded;
    }
    FARPROC entry = GetProcAddress(module, "CreateWebViewEnvironmentWithOptionsInternal");
    if (entry == nullptr) {
        loaded.error = to_utf8(client_dll) + " has no environment entry point";
        return loaded;
    }
    // Through void(*)(): the one function-pointer type every other one converts from cleanly.
    const auto create = reinterpret_cast<CreateWebViewEnvironmentWithOptionsInternal>(
        reinterpret_cast<void (*)()>(entry));
    // The callable holds only the function pointer, which stays valid because the DLL is never
    // unloaded. An empty folder is passed as null, not as an empty string.
    loaded.create = [create](const std::wstring& folder,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
        // 0: an installed runtime found through the registry; no options object.
        return create(true, 0, folder.empty() ? nullptr : folder.c_str(), nullptr, handler);
    };
    return loaded;
}

std::optional<std::wstring> user_data_folder(std::string_view app_identifier) {
    wchar_t* raw = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &raw);
    const std::wstring base = SUCCEEDED(hr) && raw != nullptr ? raw : L"";
    // Freed whether or not the call succeeded, after the text has been copied into base;
    // CoTaskMemFree accepts null.
    CoTaskMemFree(raw);
    if (base.empty()) {
        return std::nullopt;
    }
    return base + L"\\" + to_wide(app_identifier) + L"\\WebView2";
}

// Alpha leads and each byte is two uppercase hex digits: a = 0x80, r = 0, g = 0xFF, b = 0x10 gives
// "8000FF10". The nine characters hold the eight digits and the terminator.
std::wstring background_colour_text(Rgba colour) {
    wchar_t text[9] = {};
    std::swprintf(text, 9, L"%02X%02X%02X%02X", static_cast<unsigned>(colour.a),
                  static_cast<unsigned>(colour.r), static_cast<unsigned>(colour.g),
                  static_cast<unsigned>(colour.b));
    return text;
}

void prepare_process(Rgba background, std::string_view app_identifier) {
    SetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR",
                            background_colour_text(background).c_str());
    (void)SetCurrentProcessExplicitAppUserModelID(to_wide(app_identifier).c_str());
}

// The code is always eight hex digits. The system's text follows in parentheses, with trailing
// line breaks, spaces and periods cut, so a message ending in ".\r\n" loses those three
// characters.
std::string hresult_text(HRESULT hr) {
    char code[16] = {};
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    std::string out = code;
    wchar_t* message = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    if (length > 0 && message != nullptr) {
        std::wstring text(message, length);
        while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' ||
                                 text.back() == L' ' || text.back() == L'.')) {
            text.pop_back();
        }
        if (!text.empty()) {
            out += " (" + to_utf8(text) + ")";
        }
    }
    // Frees the buffer FormatMessageW allocated; it is still null when formatting failed, which
    // LocalFree accepts.
    LocalFree(message);
    return out;
}

} // namespace kestrin::win32::wv2
