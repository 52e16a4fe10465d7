/*
 * Shows the system's open dialog to pick one folder or several existing files, and returns their
 * file-system paths as UTF-8. pick runs show_picker directly on the UI thread. From any other
 * thread it posts show_picker to the UI loop and blocks on a future until the dialog closes.
 * Cancelling, a failed dialog and items without a file-system path all yield nothing chosen.
 */
#include "host/file_dialogs.hpp"

#include <shobjidl.h>

#include <future>
#include <memory>
#include <utility>

#include "host/com_ptr.hpp"
#include "host/wide_text.hpp"

namespace kestrin::win32 {
namespace {

enum class Picker { folder, files };

std::optional<std::string> file_system_path(IShellItem* item) {
    CoTaskString path;
    if (item == nullptr || FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, path.put())) ||
        path.get() == nullptr) {
        return std::nullopt; // a virtual item (a library, a phone) has no file-system path
    }
    return to_utf8(path.get());
}

// UI thread: shows the dialog and waits in its modal loop; the chosen paths, empty when the
// user cancelled (HRESULT_FROM_WIN32(ERROR_CANCELLED)) or the dialog failed.
std::vector<std::string> show_picker(Picker picker, const std::string& title) {
    ComPtr<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFileOpenDialog, dialog.put_void()))) {
        return {};
    }
    // Starts from the dialog's own options when they can be read, and adds to them.
    FILEOPENDIALOGOPTIONS options = 0;
    if (FAILED(dialog->GetOptions(&options))) {
        options = 0;
    }
    // Asks the dialog for file-system items only; file_system_path still drops any item that
    // yields no path.
    options |= FOS_FORCEFILESYSTEM;
    options |=
        picker == Picker::folder ? FOS_PICKFOLDERS : FOS_ALLOWMULTISELECT | FOS_FILEMUSTEXIST;
    if (FAILED(dialog->SetOptions(options))) {
        return {};
    }
    const std::wstring wide_title = to_wide(title);
    (void)dialog->SetTitle(wide_title.c_str());
    // Show returns a failure code on cancel as well as on error, so both give an empty list.
    if (FAILED(dialog->Show(nullptr))) {
        return {};
    }
    std::vector<std::string> chosen;
    if (picker == Picker::folder) {
        ComPtr<IShellItem> item;
        if (SUCCEEDED(dialog->GetResult(item.put()))) {
            if (std::optional<std::string> path = file_system_path(item.get())) {
                chosen.push_back(std::move(*path));
            }
        }
        return chosen;
    }
    ComPtr<IShellItemArray> items;
    DWORD count = 0;
    if (FAILED(dialog->GetResults(items.put())) || FAILED(items->GetCount(&count))) {
        return chosen;
    }
    for (DWORD i = 0; i < count; ++i) {
        ComPtr<IShellItem> item;
        if (SUCCEEDED(items->GetItemAt(i, item.put()))) {
            if (std::optional<std::string> path = file_system_path(item.get())) {
                chosen.push_back(std::move(*path));
            }
        }
    }
    return chosen;
}

std::vector<std::string> pick(UiLoop& loop, Picker picker, const std::string& title) {
    if (loop.on_ui_thread()) {
        return show_picker(picker, title);
    }
    // The promise is shared with the closure, so it lives as long as either side needs it. If the
    // closure is destroyed unrun, or without setting a value, the future reports a broken promise.
    auto answer = std::make_shared<std::promise<std::vector<std::string>>>();
    std::future<std::vector<std::string>> chosen = answer->get_future();
    const bool posted = loop.post([answer, picker, title] {
        try {
            answer->set_value(show_picker(picker, title));
        } catch (...) {
            // Left unset: the waiting thread sees a broken promise and takes nothing chosen.
        }
    });
    // When the loop refuses the closure, nothing will ever answer, so waiting here would block
    // forever.
    if (!posted) {
        return {};
    }
    try {
        // A closure dropped unrun (the loop ended) breaks the promise.
        return chosen.get();
    } catch (const std::future_error&) {
        return {};
    }
}

} // namespace

std::optional<std::string> pick_folder(UiLoop& loop, const std::string& title) {
    std::vector<std::string> chosen = pick(loop, Picker::folder, title);
    // A cancelled folder pick, or one whose item has no path, gives none.
    if (chosen.empty()) {
        return std::nullopt;
    }
    return std::move(chosen.front());
}

std::vector<std::string> pick_files(UiLoop& loop, const std::string& title) {
    return pick(loop, Picker::files, title);
}

} // namespace kestrin::win32
