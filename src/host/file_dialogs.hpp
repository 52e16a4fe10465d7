#pragma once
// The dialog component: the system's folder picker and multiple-file picker (IFileOpenDialog),
// shown on the UI thread while the calling worker waits. No parent window, starting folder,
// file name or filter is set; only the title and the selection mode.
#include <optional>
#include <string>
#include <vector>

#include "host/ui_loop.hpp"

namespace kestrin::win32 {

// Blocks the calling thread until the dialog closes; the dialog itself runs on the UI thread
// (whose single-threaded COM apartment UiLoop::create set up), owned by no window. Called on
// the UI thread, the dialog runs there at once. When the work cannot be posted, or the loop
// ends before the dialog ran, nothing is chosen.
//
// The chosen folder's file-system path, or none when the user cancelled or chose something
// that is not a file-system folder.
[[nodiscard]] std::optional<std::string> pick_folder(UiLoop& loop, const std::string& title);
// The chosen files' paths in the dialog's order, leaving out entries without a file-system
// path; empty when the user cancelled.
[[nodiscard]] std::vector<std::string> pick_files(UiLoop& loop, const std::string& title);

} // namespace kestrin::win32
