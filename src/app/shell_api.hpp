#pragma once
// What the application core needs from the Windows shell integration and the system, behind
// one interface so that the core's logic builds and is tested without Windows.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrin {

// The two message-beep sounds of a finished job.
inline constexpr std::uint32_t BEEP_ERROR = 0x10;       // MB_ICONERROR
inline constexpr std::uint32_t BEEP_INFORMATION = 0x40; // MB_ICONINFORMATION

// The file list of the clipboard and whether its entries were cut rather than copied.
struct ClipboardList {
    std::vector<std::string> paths;
    bool is_move = false;
};

class ShellApi {
public:
    ShellApi() = default;
    ShellApi(const ShellApi&) = delete;
    ShellApi& operator=(const ShellApi&) = delete;
    virtual ~ShellApi() = default;

    // Shows the path in an Explorer window, the item selected when `select` is set. Only a
    // path that exists is revealed, and the text is passed as one argument that cannot add
    // others. Failures are dropped.
    virtual void reveal_in_explorer(const std::string& path, bool select) = 0;
    // "sleep" or "shutdown"; any other text does nothing.
    virtual void run_after_action(const std::string& action) = 0;
    // Writes or removes the Explorer verbs and the start-with-Windows entry.
    virtual void apply_shell_integration(bool context_menu, bool autostart) = 0;
    // One of the message-beep sounds above.
    virtual void message_beep(std::uint32_t type) = 0;

    // Whether the current user may create files in the folder (the write probe): false only
    // when creating a probe file there is refused as access denied.
    [[nodiscard]] virtual bool can_write_folder(const std::string& folder) = 0;
    // The clipboard's file list; none when it holds no files or cannot be read.
    [[nodiscard]] virtual std::optional<ClipboardList> clipboard_files() = 0;
    // Empties the clipboard after the files of a cut were taken (one attempt, no owner window);
    // a clipboard that cannot be opened is left unchanged.
    virtual void empty_clipboard() = 0;
};

} // namespace kestrin
