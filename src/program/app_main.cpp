#include "program/app_main.hpp"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "app/data_file_stores.hpp"
#include "app/engine_adapter.hpp"
#include "app/held_settings.hpp"
#include "app/launch.hpp"
#include "app/page_calls.hpp"
#include "app/process.hpp"
#include "app/ticker.hpp"
#include "app/update_thread.hpp"
#include "app/window_control.hpp"
#include "config/app_config.hpp"
#include "host/browser/bridge_script.hpp"
#include "host/browser/browser_fallback.hpp"
#include "host/browser/browser_host.hpp"
#include "host/default_window_icon.hpp"
#include "host/dpi.hpp"
#include "host/main_window.hpp"
#include "host/single_instance.hpp"
#include "host/tray_icon.hpp"
#include "host/ui_loop.hpp"
#include "host/webview2/registry_probe.hpp"
#include "host/webview2/webview2_host.hpp"
#include "program/host_options.hpp"
#include "program/instance_start.hpp"
#include "program/win32_app_host.hpp"
#include "program/win32_shell_api.hpp"
#include "records/data_files.hpp"
#include "shellx/takeover.hpp"
#include "sys/win32/backend.hpp"
#include "updater/relaunch_marker.hpp"
#include "updater/update_cycle.hpp"
#include "updater/win32/product_updater.hpp"
#include "util/utf.hpp"
#include "json/reader.hpp"

namespace kestrin::win32 {

namespace {

constexpr std::string_view kTrayTooltip = "KESTRIN Copier";

[[noreturn]] void fail_startup(const std::string& text) {
    std::fputs((text + "\n").c_str(), stderr);
    std::fflush(stderr);
    ExitProcess(kStartupFailed);
}

[[noreturn]] void fail_running(const std::string& description) {
    fail_startup("error while running KESTRIN Copier: " + description);
}

std::string last_error_text() {
    return "os error " + std::to_string(GetLastError());
}

std::wstring to_wide(std::string_view text) {
    const std::u16string units = utf8_to_utf16(text);
    return std::wstring(units.begin(), units.end());
}

TrayIconEvent app_tray_event(win32::TrayMouse event) {
    switch (event) {
    case win32::TrayMouse::left_down:
        return TrayIconEvent::left_down;
    case win32::TrayMouse::left_up:
        return TrayIconEvent::left_up;
    case win32::TrayMouse::left_double:
        return TrayIconEvent::left_double;
    case win32::TrayMouse::right_down:
        return TrayIconEvent::right_down;
    case win32::TrayMouse::right_up:
        return TrayIconEvent::right_up;
    case win32::TrayMouse::middle_down:
        return TrayIconEvent::middle_down;
    case win32::TrayMouse::middle_up:
        return TrayIconEvent::middle_up;
    case win32::TrayMouse::move:
        return TrayIconEvent::move;
    }
    return TrayIconEvent::move;
}

// Everything the running program is made of. Built once and never destroyed: detached
// threads (jobs, ticker, takeover) may use any of it until the process ends.
struct Program {
    HINSTANCE instance = nullptr;
    UiLoop loop;
    SingleInstance single_instance;
    LaunchGate launches; // later launches wait here until set-up has acted on this one
    MainWindow window;
    TrayIcon tray;
    std::unique_ptr<Win32AppHost> host;
    std::unique_ptr<TrayTakeoverItem> takeover_item;
    std::unique_ptr<BrowserHost> browser;
    std::unique_ptr<wv2::WebView2Host> webview;
};

// The tray icon and its menu. Only a menu that cannot be built is an error.
std::optional<std::string> build_tray(Program& program) {
    bool takeover = true;
    {
        Core& c = core();
        std::lock_guard lock(c.settings_lock);
        takeover = c.settings.takeover;
    }
    std::vector<TrayMenuEntry> menu = {
        {TrayMenuEntry::Kind::item, "open", "Open KESTRIN Copier", false},
        {TrayMenuEntry::Kind::item, "new", "New transfer\u2026", false},
        {TrayMenuEntry::Kind::check, "takeover", "Replace Windows copy (Ctrl+V)", takeover},
        {TrayMenuEntry::Kind::separator, "", "", false},
        {TrayMenuEntry::Kind::item, "quit", "Quit KESTRIN Copier", false},
    };
    HICON icon = static_cast<HICON>(LoadImageW(program.instance, MAKEINTRESOURCEW(kIconGroupId),
                                               IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), 0));
    TrayHandlers handlers;
    handlers.on_menu = [](const std::string& id) { on_tray_menu(core(), id); };
    handlers.on_icon = [](win32::TrayMouse event) { on_tray_icon(core(), app_tray_event(event)); };
    if (auto error = program.tray.create(program.loop, std::move(menu), std::string(kTrayTooltip),
                                         icon, std::move(handlers))) {
        return error;
    }
    program.takeover_item = std::make_unique<TrayTakeoverItem>(program.tray);
    TAKEOVER_MENU_ITEM.set(program.takeover_item.get());
    return std::nullopt;
}

// The set-up step, on the event-loop thread before the loop handles any event.
void setup_app(Program& program, std::vector<std::string> args) {
    APP_HANDLE.set(program.host.get());
    if (auto error = build_tray(program)) {
        fail_startup("Failed to setup app: " + *error);
    }
    if (!status_ticker(core())) {
        fail_startup("failed to spawn thread: the status ticker could not be started");
    }
    start_paste_takeover([](std::string folder) { return paste_from_explorer(core(), folder); });
    apply_shell_integration_at_start(core());
    if (!start_update_thread(
            app_update_links(core(), real_file_system(), real_system(),
                             product_updater_factory(real_system(), [] { exit_for_update(); })))) {
        fail_startup("failed to spawn thread: the update thread could not be started");
    }
    program.launches.open(core(), args);
}

// The browser host's test hook for the tray: {"item": id} clicks a menu item, {"icon": event}
// acts on the icon.
void simulate_tray(Program& program, const std::string& body) {
    std::optional<json::Value> v = json::parse(body);
    if (!v || !v->is_object()) {
        return;
    }
    if (const json::Value* item = v->find_last("item")) {
        if (const std::string* id = item->as_string()) {
            program.tray.simulate_menu(*id);
        }
        return;
    }
    if (const json::Value* icon = v->find_last("icon")) {
        const std::string* name = icon->as_string();
        if (name == nullptr) {
            return;
        }
        static constexpr std::pair<std::string_view, win32::TrayMouse> kEvents[] = {
            {"left_down", win32::TrayMouse::left_down},
            {"left_up", win32::TrayMouse::left_up},
            {"left_double", win32::TrayMouse::left_double},
            {"right_down", win32::TrayMouse::right_down},
            {"right_up", win32::TrayMouse::right_up},
            {"middle_down", win32::TrayMouse::middle_down},
            {"middle_up", win32::TrayMouse::middle_up},
            {"move", win32::TrayMouse::move},
        };
        for (const auto& [text, event] : kEvents) {
            if (*name == text) {
                program.tray.simulate_icon(event);
            }
        }
    }
}

// The page channel's handlers, whichever backend carries them: commands to the dispatcher,
// the drag region to the window.
PageHandlers page_handlers(Program& program) {
    PageHandlers handlers;
    handlers.on_command = [](std::string command, std::string args_json, PageReply reply) {
        dispatch_page_call(core(), std::move(command), args_json, std::move(reply));
    };
    handlers.start_dragging = [&program] { program.window.start_dragging(); };
    handlers.toggle_maximize = [&program] { program.window.toggle_maximize(); };
    return handlers;
}

// Which backend carries the page, and why, on the standard error stream.
void report_page_channel(const std::string& line) {
    std::fputs(("page channel: " + line + "\n").c_str(), stderr);
    std::fflush(stderr);
}

bool environment_flag(const wchar_t* name) {
    wchar_t value[4] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, 4);
    return length == 1 && value[0] == L'1';
}

// The browser host on the loopback interface, for a machine without a usable WebView2 runtime
// (as under Wine) or when asked for; `why` says why the window shows no page itself. Only at
// start-up does a browser host that cannot start end the program.
void start_browser_host(Program& program, const AppContext& context, const std::string& why,
                        FallbackMoment moment) {
    const HostOptions options = host_options_from_environment();
    BrowserHostOptions browser_options;
    browser_options.port = options.port;
    browser_options.test_hooks = options.test_hooks;
    browser_options.window_state_json = [&program] { return program.host->window_state_json(); };
    browser_options.tray_action = [&program](std::string body) { simulate_tray(program, body); };
    FallbackOutcome outcome = start_browser_fallback(
        context.assets, page_handlers(program),
        [&program](std::function<void()> work) { return program.loop.post(std::move(work)); },
        std::move(browser_options), why, moment);
    if (outcome.fatal) {
        fail_running(*outcome.fatal);
    }
    program.window.set_status_text(to_wide(outcome.status_text));
    if (!outcome.host) {
        report_page_channel("none: " + outcome.status_text);
        return;
    }
    program.browser = std::move(outcome.host);
    program.host->set_page_channel(program.browser.get());
    const std::string url = program.browser->page_url();
    report_page_channel("browser host at " + url + " (" + why + ")");
    if (!options.url_file.empty()) {
        write_page_url(options.url_file, url);
    }
}

// The WebView2 backend in the window, when a usable runtime is installed; why not, otherwise.
// A failure after this returns (the runtime answers later, through the event loop) falls back
// to the browser host then.
std::optional<std::string> start_webview2(Program& program, const AppContext& context) {
    const wv2::RegistryProbe probe;
    const wv2::RuntimeSearch search = wv2::find_webview2_runtime(probe);
    if (!search.found) {
        return search.failure_reason();
    }
    const std::string runtime = wv2::describe_runtime(*search.found);
    wv2::LoadedRuntime loaded = wv2::load_runtime(search.found->client_dll);
    if (!loaded.create) {
        return runtime + ": " + loaded.error;
    }
    std::optional<std::wstring> folder = wv2::user_data_folder(context.config.identifier);
    if (!folder) {
        return "the system names no local application data folder for the web view";
    }
    wv2::prepare_process(context.config.window.background, context.config.identifier);
    wv2::WebView2Options options;
    options.window = program.window.hwnd();
    options.assets = context.assets;
    options.start_page = std::string(context.config.window.start_page);
    options.background = context.config.window.background;
    options.user_data_folder = std::move(*folder);
    options.create_environment = std::move(loaded.create);
    options.post = [&program](std::function<void()> work) {
        return program.loop.post(std::move(work));
    };
    options.on_failed = [&program, &context, runtime](std::string reason) {
        // The web view is kept (inert): another thread may still be handing it an event.
        start_browser_host(program, context, runtime + ": " + reason, FallbackMoment::running);
    };
    options.on_ready = [runtime] { report_page_channel(runtime + " shows the page"); };
    options.dev_tools = environment_flag(L"KESTRIN_WEBVIEW2_DEVTOOLS");
    options.bridge_script = std::string(bridge_script());
    program.webview =
        std::make_unique<wv2::WebView2Host>(std::move(options), page_handlers(program));
    if (auto error = program.webview->start()) {
        program.webview.reset();
        return runtime + ": " + *error;
    }
    program.host->set_page_channel(program.webview.get());
    program.window.set_status_text(L"");
    report_page_channel(runtime + " in the window");
    return std::nullopt;
}

// Starts the page channel: the WebView2 backend when a usable runtime is found and its start
// begins, else the browser host (also when KESTRIN_BROWSER_HOST=1 asks for it).
void start_page_channel(Program& program, const AppContext& context) {
    std::string why;
    if (environment_flag(L"KESTRIN_BROWSER_HOST")) {
        why = "KESTRIN_BROWSER_HOST=1 asks for the browser host";
    } else if (std::optional<std::string> error = start_webview2(program, context)) {
        why = std::move(*error);
    } else {
        return;
    }
    start_browser_host(program, context, why, FallbackMoment::startup);
}

// The one Core, built from the records of the launch that runs.
void install_program_core(StartRecords records, Win32ShellApi& shell, const FileSystem& fs,
                          const System& system) {
    EngineContext engine_context;
    engine_context.fs = &fs;
    engine_context.volumes = &real_volumes();
    engine_context.system = &system;
    CoreLinks links = process_links();
    links.shell = &shell;
    links.engine = new EngineAdapter(engine_context);
    links.stores = new DataFileStores(fs, system);
    links.unix_seconds = [sys = &system] { return sys->unix_seconds(); };
    links.version = std::string(kVersionText);
    install_core(std::move(links), std::move(records.settings.settings),
                 std::move(records.history.history),
                 HeldAtStart{.settings = records.settings.held, .history = records.history.held});
}

// The framework part of start-up: hand-off, records and core, window, page channel, set-up
// step, event loop.
int run_application(const AppContext& context, LaunchHandOver launch, std::vector<std::string> args,
                    Win32ShellApi& shell, const FileSystem& fs, const System& system) {
    auto* program = new Program; // never destroyed, like the core
    program->instance = GetModuleHandleW(nullptr);
    if (!program->loop.create(program->instance)) {
        fail_running("the event loop could not be created: " + last_error_text());
    }
    // Once quitting has begun, what a later launch hands over would die with this process: it
    // is refused, and that launch waits for this one to end and starts in its place.
    // Both callbacks run only once the event loop runs, when the core exists.
    program->single_instance.refuse_hand_overs_when([] { return core().quitting.load(); });
    InstanceStart start = claim_instance(
        program->single_instance, program->instance, to_wide(context.config.identifier), launch,
        [program](LaunchHandOver later) {
            program->launches.hand_over(core(), std::move(later.args), std::move(later.cwd));
        },
        fs, system);
    const SingleInstance::Role role = start.role;
    if (role == SingleInstance::Role::handed_over) {
        return 0;
    }
    if (role == SingleInstance::Role::not_taken) {
        fail_running("this launch could not be handed to the running instance: " +
                     program->single_instance.failure());
    }
    if (role == SingleInstance::Role::failed) {
        fail_running("the single-instance hand-off could not be set up: " + last_error_text());
    }
    install_program_core(std::move(start.records), shell, fs, system);
    HICON icon =
        static_cast<HICON>(LoadImageW(program->instance, MAKEINTRESOURCEW(kIconGroupId), IMAGE_ICON,
                                      GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    if (!program->window.create(program->instance, context.config.window, icon,
                                [] { handle_window_close(core()); })) {
        fail_running("the main window could not be created: " + last_error_text());
    }
    program->host = std::make_unique<Win32AppHost>(program->loop, program->window, program->tray);
    start_page_channel(*program, context);
    setup_app(*program, std::move(args));
    return program->loop.run();
}

} // namespace

int app_main() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    enable_per_monitor_dpi_awareness(); // before the first window
    LaunchHandOver launch = current_launch();
    std::vector<std::string> args = launch.args;

    const FileSystem& fs = real_file_system();
    const System& system = real_system();
    auto* shell = new Win32ShellApi; // lives as long as the process

    if (args.size() >= 2 && args[1] == "--register") {
        // A settings file that another program holds is not the user's settings gone: nothing
        // is registered from the defaults in its place.
        const SettingsLoad load = load_settings_waiting(fs, system, START_HELD_WAIT);
        if (!load.held) {
            shell->apply_shell_integration(load.settings.context_menu, load.settings.autostart);
        }
        return 0;
    }
    if (args.size() >= 2 && args[1] == "--unregister") {
        shell->apply_shell_integration(false, false);
        return 0;
    }

    // The marker decides what this launch hands over, so it is read before the claim; the
    // settings and history only once this launch is the one that runs.
    args = apply_relaunch(std::move(args), read_relaunch_marker(fs, system));

    const AppContext context = build_app_context(embedded_assets(), load_default_window_icon);
    return run_application(context, std::move(launch), std::move(args), *shell, fs, system);
}

} // namespace kestrin::win32
