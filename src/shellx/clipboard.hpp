#pragma once
// The file list that Explorer (or any other program) put on the clipboard with Ctrl+C or
// Ctrl+X, and whether its entries were cut or copied. Reading never changes the clipboard;
// emptying it after a cut is the paste handler's decision (empty_clipboard).
#include <optional>
#include <string>
#include <vector>

namespace kestrin::win32 {

struct ClipboardFiles {
    std::vector<std::string> paths; // in clipboard order, duplicates kept
    bool is_move = false;           // the entries were cut, not copied
};

// None when the clipboard stays busy in another program (20 attempts, 25 ms apart), holds no
// file list, or its file list is empty or malformed (its names or their end outside the block).
// Names stored in the ANSI code page are converted from it, as the shell does. A missing or
// unreadable "Preferred DropEffect" counts as a copy; only an effect with the move bit and without
// the copy bit is a cut.
[[nodiscard]] std::optional<ClipboardFiles> clipboard_files();

// Empties the clipboard (after the files of a cut have been taken): one attempt to open it with
// no owner window. False when it could not be opened or emptied; it is then left unchanged.
bool empty_clipboard();

// The cut-or-copy rule on its own: DROPEFFECT_MOVE (2) set and DROPEFFECT_COPY (1) clear.
[[nodiscard]] constexpr bool drop_effect_is_move(unsigned long effect) noexcept {
    return (effect & 2U) != 0 && (effect & 1U) == 0;
}

} // namespace kestrin::win32
