// A second process for the clipboard tests: puts a file list or text on the clipboard and ends,
// or holds the clipboard open until told to let go.
//   files <effect or -, or effect:bytes for an effect stored in fewer bytes> <path>...
//   text <text>
//   block <file>: the file's bytes, exactly, as the clipboard's file-list block
//   hold <ready event name> <release event name>
#include <windows.h>

#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "clipboard_writer.hpp"

using namespace kestrin::win32::testing;

int main() {
    int count = 0;
    LPWSTR* raw = CommandLineToArgvW(GetCommandLineW(), &count);
    if (raw == nullptr) {
        return 2;
    }
    const std::vector<std::wstring> args(raw, raw + count);
    LocalFree(raw);
    if (args.size() >= 3 && args[1] == L"files") {
        std::optional<DWORD> effect;
        std::size_t effect_size = sizeof(DWORD);
        if (args[2] != L"-") {
            std::size_t used = 0;
            effect = static_cast<DWORD>(std::stoul(args[2], &used));
            if (used < args[2].size() && args[2][used] == L':') {
                effect_size = std::stoul(args[2].substr(used + 1));
            }
        }
        const std::vector<std::wstring> paths(args.begin() + 3, args.end());
        return put_files(paths, effect, effect_size) ? 0 : 1;
    }
    if (args.size() == 3 && args[1] == L"block") {
        std::ifstream file(std::filesystem::path(args[2]), std::ios::binary);
        const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)),
                                               std::istreambuf_iterator<char>());
        return file.is_open() && put_drop_block(bytes) ? 0 : 1;
    }
    if (args.size() == 3 && args[1] == L"text") {
        return put_text(args[2]) ? 0 : 1;
    }
    if (args.size() == 4 && args[1] == L"hold") {
        HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, args[2].c_str());
        HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, args[3].c_str());
        if (ready == nullptr || release == nullptr) {
            return 1;
        }
        ClipboardOwner owner;
        if (!OpenClipboard(owner.window())) {
            return 1;
        }
        SetEvent(ready);
        WaitForSingleObject(release, 120000);
        CloseClipboard();
        CloseHandle(ready);
        CloseHandle(release);
        return 0;
    }
    return 2;
}
