#pragma once
// How this run's page channel is set up, from the environment: the browser host's port,
// where the page's address is written for scripts and tests, and the test hooks.
//   KESTRIN_HOST_PORT      the loopback port (1-65535); unset: an ephemeral port
//   KESTRIN_PAGE_URL_FILE  a file that receives the page's address (one line)
//   KESTRIN_TEST_HOOKS     "1" turns on the browser host's test hooks (window state, tray
//                          clicks, drops), which a test needs in place of a real desktop
#include <cstdint>
#include <string>

namespace kestrin::win32 {

struct HostOptions {
    std::uint16_t port = 0;
    std::wstring url_file;
    bool test_hooks = false;
};

[[nodiscard]] HostOptions host_options_from_environment();

// Writes the address to the file through a temporary file and a rename, so a reader never
// sees half of it. False when it could not be written.
bool write_page_url(const std::wstring& file, const std::string& url);

} // namespace kestrin::win32
