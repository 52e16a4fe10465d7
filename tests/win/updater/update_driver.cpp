// A stand-in for the program in the updater's end-to-end test: it runs one real update pass
// (the WinHTTP transport, the minisign check and the Windows install step) with a test key
// and a feed on this computer, which the shipped program can never be given. Each status
// change is printed as a line, so the test sees the whole walk.
//
//   kc_update_driver trust-cert <certificate.der>     trust a test root for this user (Wine prefix)
//   kc_update_driver get <url> [no-redirects]          one GET, its outcome as one JSON line
//   kc_update_driver update <feed url> <key> <show|hide>
//                                                      one pass; installs into this exe's folder
//   kc_update_driver remove-leftovers                  clears earlier updates' temporary folders
//   kc_update_driver hold <file> [let-write|exclusive] keeps the file open as a scanner would
//                                                      (no rename or delete; no other writer
//                                                      unless let-write; with "exclusive", as
//                                                      a backup tool: no reader either), prints
//                                                      "held", lets go
//                                                      when its standard input ends
//   kc_update_driver                                   nothing (how an installer starts the
//                                                      program again)
//
// With KC_DRIVER_STARTS set to a file, every start appends its arguments to it as one JSON
// line, so the test sees the stand-in started again by an installer.
#include <windows.h>

#include <wincrypt.h> // after windows.h, which it needs

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "sys/win32/backend.hpp"
#include "sys/win32/handles.hpp"
#include "sys/win32/wide.hpp"
#include "updater/relaunch_marker.hpp"
#include "updater/update_cycle.hpp"
#include "updater/win32/installer_host.hpp"
#include "updater/win32/winhttp_client.hpp"
#include "util/utf.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace kestrin {
namespace {

void print_line(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

int trust_certificate(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> der((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
    if (der.empty()) {
        print_line("cannot read " + path);
        return 2;
    }
    HCERTSTORE store =
        CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    if (store == nullptr) {
        print_line("cannot open the Root store: " + std::to_string(GetLastError()));
        return 2;
    }
    const BOOL added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(),
                                                        static_cast<DWORD>(der.size()),
                                                        CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    CertCloseStore(store, 0);
    if (!added) {
        print_line("cannot add the certificate: " + std::to_string(GetLastError()));
        return 2;
    }
    return 0;
}

int get(const std::string& url, bool no_redirects) {
    win32::WinHttpClient client(win32::WinHttpOptions{no_redirects});
    std::uint64_t chunks = 0;
    Outcome<HttpReply> r =
        client.get(url, 64 * 1024 * 1024,
                   [&chunks](std::uint64_t, std::optional<std::uint64_t>) { ++chunks; });
    json::Value v = json::Value::object();
    if (!r) {
        v.add("error", json::Value::string(r.error));
    } else {
        v.add("status", json::Value::u64(r.value->status));
        v.add("announced",
              r.value->announced ? json::Value::u64(*r.value->announced) : json::Value::null());
        v.add("length", json::Value::u64(r.value->body.size()));
        v.add("chunks", json::Value::u64(chunks));
    }
    print_line(json::write(v, json::Style::Compact, json::KeyOrder::Declared));
    return 0;
}

void record_start(const std::vector<std::string>& args) {
    const std::optional<std::string> file = win32::real_system().env("KC_DRIVER_STARTS");
    if (!file || file->empty()) {
        return;
    }
    json::Value line = json::Value::array();
    for (const std::string& a : args) {
        line.push_back(json::Value::string(a));
    }
    std::ofstream out(std::filesystem::path(win32::to_wide(*file)),
                      std::ios::app | std::ios::binary);
    out << json::write(line, json::Style::Compact, json::KeyOrder::Declared) << "\n";
}

enum class HoldShare { read, read_write, none };

int hold(const std::string& path, HoldShare mode) {
    const DWORD share = mode == HoldShare::read_write ? FILE_SHARE_READ | FILE_SHARE_WRITE
                        : mode == HoldShare::read     ? FILE_SHARE_READ
                                                      : 0;
    const win32::UniqueHandle file(CreateFileW(win32::to_wide(path).c_str(), GENERIC_READ, share,
                                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                               nullptr));
    if (!file) {
        print_line("cannot open " + path + ": " + std::to_string(GetLastError()));
        return 2;
    }
    print_line("held");
    char buffer[64];
    DWORD read = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &read, nullptr) &&
           read > 0) {
    }
    return 0;
}

int remove_leftovers() {
    win32::Win32InstallerHost(win32::InstallerHostOptions{}).remove_leftovers();
    return 0;
}

int update(const std::string& feed, const std::string& key, bool show) {
    const FileSystem& fs = win32::real_file_system();
    const System& system = win32::real_system();
    UpdateLinks links;
    links.build_updater = [feed, key]() {
        UpdaterSettings settings;
        settings.endpoint = feed;
        settings.loopback_only = true;
        settings.public_key = key;
        settings.install_mode = "quiet";
        settings.running_version = "1.1.1";
        win32::InstallerHostOptions options;
        options.request_exit = [] {
            print_line("exit");
            ExitProcess(0);
        };
        return build_updater(settings,
                             std::make_unique<win32::WinHttpClient>(win32::WinHttpOptions{true}),
                             std::make_unique<win32::Win32InstallerHost>(std::move(options)));
    };
    links.set_status = [](const std::function<void(UpdateStatus&)>& change) {
        const UpdateStatus s = apply_update_change(change);
        print_line("status " + json::write(update_event_value(s), json::Style::Compact,
                                           json::KeyOrder::Sorted));
    };
    links.set_progress = [](double progress) {
        (void)apply_update_change([progress](UpdateStatus& s) { s.progress = progress; });
        print_line("progress " + json::write(json::Value::f64(progress)));
    };
    links.transfers_active = [] { return false; };
    links.main_window_shown = [show] { return show; };
    links.write_relaunch_marker = [&fs, &system](bool s) { write_relaunch_marker(fs, system, s); };
    links.delete_relaunch_marker = [&fs, &system] { delete_relaunch_marker(fs, system); };
    links.clock = &system;
    links.waits = &real_update_waits();
    run_update_cycle(links);
    return 1; // the pass came back: the update did not start
}

} // namespace
} // namespace kestrin

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::wstring_view w(argv[i]);
        args.push_back(kestrin::utf16_to_utf8(
            std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size())));
    }
    kestrin::record_start(args);
    if (args.empty()) {
        return 0;
    }
    if (args.size() == 1 && args[0] == "remove-leftovers") {
        return kestrin::remove_leftovers();
    }
    if (args.size() == 2 && args[0] == "hold") {
        return kestrin::hold(args[1], kestrin::HoldShare::read);
    }
    if (args.size() == 3 && args[0] == "hold" &&
        (args[2] == "let-write" || args[2] == "exclusive")) {
        return kestrin::hold(args[1], args[2] == "let-write" ? kestrin::HoldShare::read_write
                                                             : kestrin::HoldShare::none);
    }
    if (args.size() == 2 && args[0] == "trust-cert") {
        return kestrin::trust_certificate(args[1]);
    }
    if ((args.size() == 2 || args.size() == 3) && args[0] == "get") {
        return kestrin::get(args[1], args.size() == 3 && args[2] == "no-redirects");
    }
    if (args.size() == 4 && args[0] == "update") {
        return kestrin::update(args[1], args[2], args[3] == "show");
    }
    std::fputs("usage: kc_update_driver trust-cert <der> | get <url> [no-redirects] | update "
               "<feed> <key> <show|hide> | remove-leftovers | hold <file> [let-write|exclusive]\n",
               stderr);
    return 2;
}
