#pragma once
// The dialog component: the system's folder picker and multiple-file picker (IFileOpenDialog),
// shown on the UI thread while the calling worker waits. No parent window, starting folder,
// file name or filter is set; only the title and the selection mode.
#include <optional>
#include <string>
#include <vector>

#include "host/ui_loop.hpp"

namespace kestrin::win32 {

// Blocks the calling thread (never the UI thread itself) until the dialog closes. The chosen
// folder's file-system path, or none when the user cancelled or chose something that is not
// a file-system folder.
[[nodiscard]] std::optional<std::string> pick_folder(UiLoop& loop, const std::string& title);
// The chosen files' paths in the dialog's order, leaving out entries without a file-system
// path; empty when the user cancelled.
[[nodiscard]] std::vector<std::string> pick_files(UiLoop& loop, const std::string& title);

} // namespace kestrin::win32
