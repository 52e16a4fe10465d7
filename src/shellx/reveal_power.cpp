/*
 * Builds and runs two command lines: Explorer showing a path, and Windows' shutdown countdown.
 * reveal_command turns the path into an absolute one, trims trailing backslashes and requires the
 * path to exist. It chooses "/select," for files or on request, then finds explorer.exe in the
 * Windows folder through program_in. shutdown_command finds shutdown.exe in the system folder the
 * same way. Each part of a command line is quoted by quote_argument. Commands run through a
 * ShellActions; the one-argument overloads use the single SystemShellActions from
 * system_shell_actions.
 */
#include "shellx/reveal_power.hpp"

#include <powrprof.h>

#include <vector>

#include "shellx/win_text.hpp"
#include "sys/win32/wide.hpp"

namespace kestrin::win32 {

namespace {

constexpr std::wstring_view kShutdownComment =
    L"KESTRIN Copier finished all transfers. Run \"shutdown /a\" to cancel.";

class SystemShellActions final : public ShellActions {
public:
    void start_process(const ProcessCommand& command) override {
        // CreateProcessW needs a writable, NUL-terminated command line, so a copy of it is made
        // here.
        std::vector<wchar_t> line(command.command_line.begin(), command.command_line.end());
        line.push_back(L'\0');
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        // The full application path is given, so the program is not searched for. Both handles are
        // closed at once, and the program is not waited for.
        if (CreateProcessW(command.application.c_str(), line.data(), nullptr, nullptr, FALSE,
                           command.creation_flags, nullptr, nullptr, &startup, &process)) {
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
    }
    void suspend() override { (void)SetSuspendState(FALSE, FALSE, FALSE); }
};

// A folder that GetSystemWindowsDirectoryW or GetSystemDirectoryW fills, with a program name.
template <typename Query> std::wstring program_in(Query query, std::wstring_view program) {
    // The query returns the length without its NUL when the buffer is big enough, or the size it
    // needs when it is not, so a length above MAX_PATH means the folder did not fit. For example,
    // "C:\Windows" (10 units) becomes "C:\Windows\explorer.exe".
    wchar_t buffer[MAX_PATH + 1] = {};
    const UINT length = query(buffer, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) {
        return {};
    }
    std::wstring path(buffer, length);
    if (path.back() != L'\\') {
        path += L'\\';
    }
    path += program;
    return path;
}

// The absolute form of a path; empty when the system cannot make one.
std::wstring full_path(const std::wstring& path) {
    // The first call returns the size needed including the NUL, and the second returns the length
    // without it. A length that reaches needed means the result grew between the two calls, and it
    // is refused.
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return {};
    }
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) {
        return {};
    }
    full.resize(length);
    return full;
}

// Drops trailing backslashes, except the one of a drive root ("C:\") or of a share root.
void trim_trailing_separators(std::wstring& path) {
    // A path of three units or fewer keeps its backslash, so "C:\" stays as it is, while
    // "C:\Data\\" becomes "C:\Data".
    while (path.size() > 3 && path.back() == L'\\') {
        path.pop_back();
    }
}

} // namespace

ShellActions& system_shell_actions() {
    // The object is created on the first call and shared by every later call.
    static SystemShellActions actions;
    return actions;
}

std::wstring quote_argument(std::wstring_view argument, bool always) {
    const bool needs = always || argument.empty() ||
                       argument.find_first_of(L" \t\n\v\"") != std::wstring_view::npos;
    if (!needs) {
        return std::wstring(argument);
    }
    std::wstring out = L"\"";
    // Backslashes are counted until the next unit shows whether they must be doubled. For example,
    // a\"b becomes "a\\\"b": the one backslash is doubled and the quote itself is escaped. A
    // trailing backslash is doubled before the closing quote.
    std::size_t backslashes = 0;
    for (const wchar_t unit : argument) {
        if (unit == L'\\') {
            ++backslashes;
            continue;
        }
        if (unit == L'"') {
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        backslashes = 0;
        out += unit;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

// A double quote is checked for both before and after the path is made absolute.
std::optional<ProcessCommand> reveal_command(std::string_view path, bool select) {
    // A double quote could end the quoted path early and add arguments of its own.
    if (path.empty() || path.find('"') != std::string_view::npos) {
        return std::nullopt;
    }
    std::wstring full = full_path(to_wide(path));
    if (full.empty() || full.find(L'"') != std::wstring::npos) {
        return std::nullopt;
    }
    trim_trailing_separators(full);
    // Attributes that cannot be read count as a missing path, and the path is refused.
    const DWORD attributes = GetFileAttributesW(long_path_wide(from_wide(full)).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return std::nullopt;
    }
    // Handing a file to Explorer without /select would open (run) it.
    const bool as_selection = select || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;

    ProcessCommand command;
    command.application = program_in(GetSystemWindowsDirectoryW, L"explorer.exe");
    if (command.application.empty()) {
        return std::nullopt;
    }
    // Argument 0 is always quoted, because the Windows folder can contain blanks.
    command.command_line = quote_argument(command.application, true) + L' ';
    if (as_selection) {
        // "/select," and the quoted path form a single token with no blank between them.
        command.command_line += L"/select,\"" + full + L"\"";
    } else {
        command.command_line += quote_argument(full, true);
    }
    return command;
}

void reveal_in_explorer(std::string_view path, bool select) {
    reveal_in_explorer(path, select, system_shell_actions());
}

void reveal_in_explorer(std::string_view path, bool select, ShellActions& actions) {
    if (const std::optional<ProcessCommand> command = reveal_command(path, select)) {
        actions.start_process(*command);
    }
}

std::optional<ProcessCommand> shutdown_command() {
    ProcessCommand command;
    command.application = program_in(GetSystemDirectoryW, L"shutdown.exe");
    if (command.application.empty()) {
        return std::nullopt;
    }
    // Builds shutdown /s /t 60 /c followed by the comment. Only the comment holds blanks, so it is
    // the only argument that gets quoted.
    command.command_line = quote_argument(command.application, true);
    for (const std::wstring_view argument :
         {std::wstring_view(L"/s"), std::wstring_view(L"/t"), std::wstring_view(L"60"),
          std::wstring_view(L"/c"), kShutdownComment}) {
        command.command_line += L' ';
        command.command_line += quote_argument(argument);
    }
    // CREATE_NO_WINDOW keeps shutdown.exe from opening a console window.
    command.creation_flags = CREATE_NO_WINDOW;
    return command;
}

void run_after_action(std::string_view action) {
    run_after_action(action, system_shell_actions());
}

void run_after_action(std::string_view action, ShellActions& actions) {
    // The names are compared exactly, so case and blanks count.
    if (action == "sleep") {
        actions.suspend();
    } else if (action == "shutdown") {
        if (const std::optional<ProcessCommand> command = shutdown_command()) {
            actions.start_process(*command);
        }
    }
}

} // namespace kestrin::win32
