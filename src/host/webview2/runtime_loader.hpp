#pragma once
// Bringing a found runtime into the process and what the process does before its first
// environment: the runtime's client DLL and its entry point, the web view's profile folder,
// and the process-wide values the runtime reads.
#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config/app_config.hpp"
#include "host/webview2/runtime_lookup.hpp"
#include "host/webview2/webview2_api.hpp"

namespace kestrin::win32::wv2 {

// Starts creating an environment whose profile lives in the folder; the handler is invoked
// later on this (UI) thread through its message loop. The synchronous HRESULT.
using CreateEnvironment =
    std::function<HRESULT(const std::wstring& user_data_folder,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler)>;

struct LoadedRuntime {
    CreateEnvironment create; // empty on failure
    std::string error;        // why, on failure
};

// Loads the runtime's client DLL and finds its entry point. The DLL stays loaded for the rest
// of the process: the runtime's objects live in it.
[[nodiscard]] LoadedRuntime load_runtime(const std::wstring& client_dll);

// <local application data>\<identifier>\WebView2: the profile stays on this machine (not in
// the roaming data folder, which may live on a network share) and out of the program's own
// folder, which may not be writable. None when the system names no such folder.
[[nodiscard]] std::optional<std::wstring> user_data_folder(std::string_view app_identifier);

// "FF06070D": the colour as the runtime's WEBVIEW2_DEFAULT_BACKGROUND_COLOR reads it
// (AARRGGBB).
[[nodiscard]] std::wstring background_colour_text(Rgba colour);

// Before the first environment: the background colour the runtime shows before the first
// paint (the controller's own setting can come a frame late, which flashes white), and the
// process's application id, which the runtime would otherwise invent for our window.
void prepare_process(Rgba background, std::string_view app_identifier);

// "0x80070002" and, when the system has one, its message.
[[nodiscard]] std::string hresult_text(HRESULT hr);

} // namespace kestrin::win32::wv2
