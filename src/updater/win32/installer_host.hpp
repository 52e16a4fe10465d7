#pragma once
// The install step on Windows: the installer is written into a new private folder under the
// user's temporary folder (only the user may write there), held open for reading only (no
// writer, no delete) while it is read back, verified and started detached with the quiet
// switches; then the program ends.
#include <functional>
#include <optional>
#include <string>

#include "updater/updater_component.hpp"

namespace kestrin::win32 {

struct InstallerHostOptions {
    // The host's exit path (exit code 0). The process ends at the latest 10 s after it was
    // asked, even when the event loop does not get to it.
    std::function<void()> request_exit;
    // Where the installer puts the program; none: the folder of the running executable.
    std::optional<std::wstring> target_folder;
};

class Win32InstallerHost final : public InstallerHost {
public:
    explicit Win32InstallerHost(InstallerHostOptions options) : options_(std::move(options)) {}

    void remove_leftovers() override;
    [[nodiscard]] std::optional<std::string> check_target_writable() override;
    [[nodiscard]] Outcome<std::unique_ptr<InstallerFile>>
    write_private_copy(std::string_view file_name, std::string_view bytes) override;
    void end_process() override;

private:
    [[nodiscard]] std::wstring target_folder() const;

    InstallerHostOptions options_;
};

} // namespace kestrin::win32
