/*
 * Implements the Windows install step. write_private_copy makes a new, randomly named folder under
 * the temporary folder whose only access entry is the current user, writes the installer there
 * with CREATE_NEW, flushes and closes it, and then reopens it for reading with read sharing only.
 * That handle goes to a Win32InstallerFile, whose read_back reads the content through it and whose
 * start launches the installer; unless start succeeded, its destructor deletes the file and the
 * folder. check_target_writable probes the program's folder with a delete-on-close file, and
 * end_process asks the host to exit before forcing the exit.
 */
#include "updater/win32/installer_host.hpp"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <random>
#include <vector>

#include "sys/win32/backend.hpp"
#include "sys/win32/handles.hpp"
#include "sys/win32/wide.hpp"
#include "updater/update_leftovers.hpp"
#include "updater/update_texts.hpp"
#include "util/error_text.hpp"

namespace kestrin::win32 {

namespace {

// The system's text for a code without its final full stop, or "Windows error N".
std::string reason(DWORD code) {
    // The result is "Windows error N" when the lookup fails, when the message is not valid UTF-16,
    // or when stripping leaves nothing. The loop below removes every trailing full stop and space,
    // so "Access is denied." becomes "Access is denied".
    const SystemMessage m = real_system().system_message(code);
    std::string text;
    if (m.error == 0 && m.valid_utf16) {
        text = os_error_text_from_message(m.text, code);
    }
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) {
        text.pop_back();
    }
    return text.empty() ? "Windows error " + std::to_string(code) : text;
}

std::string start_failure(DWORD code) {
    return installer_start_text(reason(code));
}

std::uint64_t random_number() {
    // One generator, seeded once, serves both the probe suffixes and the folder names; the mutex
    // keeps concurrent callers from racing on its state.
    static std::mutex lock;
    static std::mt19937_64 generator{std::random_device{}()};
    std::lock_guard guard(lock);
    return generator();
}

std::wstring random_suffix() {
    // The result is 16 zero-padded lowercase hex digits from 64 bits; the 17th wchar_t holds the
    // terminator.
    wchar_t text[17];
    swprintf(text, 17, L"%016llx", static_cast<unsigned long long>(random_number()));
    return text;
}

// Security for the private folder: a protected list with one entry that gives the current
// user full control, inherited by the installer written into it. Nobody else may add, change
// or swap a file there between its verification and its start.
class UserOnlySecurity {
public:
    UserOnlySecurity() = default;
    UserOnlySecurity(const UserOnlySecurity&) = delete;
    UserOnlySecurity& operator=(const UserOnlySecurity&) = delete;

    // 0 when ready, else the Windows error.
    [[nodiscard]] DWORD build() {
        // The SID is read in two queries: the first only reports the size, and the second fills
        // user_. The ACL points at the SID inside user_, and the descriptor points at the ACL, so
        // this object must outlive any use of attributes(); that is why copying is deleted.
        HANDLE raw = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) {
            return GetLastError();
        }
        const UniqueHandle token(raw);
        DWORD size = 0;
        (void)GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
        user_.assign(size, 0);
        if (size == 0 || !GetTokenInformation(token.get(), TokenUser, user_.data(), size, &size)) {
            return GetLastError();
        }
        PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
        acl_.assign(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid), 0);
        auto* acl = reinterpret_cast<ACL*>(acl_.data());
        // SE_DACL_PROTECTED keeps the temporary folder's inheritable entries out of this list, so
        // the folder, and through the inherit flags the file in it, carries only the user's entry.
        if (!InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) ||
            !AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                                   FILE_ALL_ACCESS, sid) ||
            !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
            !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
            !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
            return GetLastError();
        }
        attributes_.nLength = sizeof(attributes_);
        attributes_.lpSecurityDescriptor = &descriptor_;
        attributes_.bInheritHandle = FALSE;
        return 0;
    }

    [[nodiscard]] SECURITY_ATTRIBUTES* attributes() noexcept { return &attributes_; }

private:
    std::vector<unsigned char> user_; // TOKEN_USER and the SID it points into
    std::vector<unsigned char> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
};

std::wstring temp_folder() {
    wchar_t buffer[MAX_PATH + 2];
    // GetTempPathW returns the length without the terminator, or the size it needs when the buffer
    // is too small. Anything above MAX_PATH + 1 counts as failure, and the empty string that
    // results is checked by every caller.
    const DWORD n = GetTempPathW(MAX_PATH + 2, buffer);
    if (n == 0 || n > MAX_PATH + 1) {
        return {};
    }
    return std::wstring(buffer, n); // ends in a backslash
}

class Win32InstallerFile final : public InstallerFile {
public:
    Win32InstallerFile(std::wstring folder, std::wstring path, UniqueHandle held,
                       std::wstring target)
        : folder_(std::move(folder)), path_(std::move(path)), held_(std::move(held)),
          target_(std::move(target)) {}

    ~Win32InstallerFile() override {
        // The read handle is closed first, because the file cannot be deleted while it is held
        // without delete sharing. A started installer is left where it is, and failed deletes are
        // ignored.
        held_.reset();
        if (!started_) {
            DeleteFileW(path_.c_str());
            RemoveDirectoryW(folder_.c_str());
        }
    }

    Outcome<std::string> read_back() override {
        // Rewinding first lets every call read the whole file. The size check runs before the
        // allocation, so an oversized file is refused without being read.
        LARGE_INTEGER size{};
        LARGE_INTEGER zero{};
        if (!GetFileSizeEx(held_.get(), &size) ||
            !SetFilePointerEx(held_.get(), zero, nullptr, FILE_BEGIN)) {
            return Outcome<std::string>::failure(start_failure(GetLastError()));
        }
        if (static_cast<std::uint64_t>(size.QuadPart) > kMaxInstallerBytes) {
            return Outcome<std::string>::failure(std::string(kDownloadTooLarge));
        }
        std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
        std::size_t done = 0;
        // The file is read in pieces of at most 16 MiB so that each length fits a DWORD; a 40 MiB
        // file takes reads of 16, 16 and 8 MiB. A zero-length read ends the loop, and the result
        // is cut to what arrived.
        while (done < bytes.size()) {
            const DWORD want =
                static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 24));
            DWORD got = 0;
            if (!ReadFile(held_.get(), bytes.data() + done, want, &got, nullptr)) {
                return Outcome<std::string>::failure(start_failure(GetLastError()));
            }
            if (got == 0) {
                break;
            }
            done += got;
        }
        bytes.resize(done);
        return Outcome<std::string>::success(std::move(bytes));
    }

    std::optional<std::string> start() override {
        const std::wstring command =
            to_wide(installer_command_line(from_wide(path_), from_wide(target_)));
        // CreateProcessW may modify its command-line argument, so it gets a writable copy that
        // ends in a terminator.
        std::vector<wchar_t> line(command.begin(), command.end());
        line.push_back(L'\0');
        DWORD flags = CREATE_BREAKAWAY_FROM_JOB | CREATE_NEW_PROCESS_GROUP;
        DWORD error = 0;
        // A scanner may hold the new file for a moment (sharing violation); and a job that
        // forbids breaking away refuses the first flag set (access denied).
        for (int attempt = 0; attempt < 5; ++attempt) {
            STARTUPINFOW startup{};
            startup.cb = sizeof(startup);
            PROCESS_INFORMATION process{};
            // The working folder is the private folder, so the installer holds no handle on
            // the program's folder.
            if (CreateProcessW(path_.c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr,
                               folder_.c_str(), &startup, &process)) {
                // Both handles are closed at once because the installer is never waited on.
                // started_ keeps the destructor from deleting the running installer.
                CloseHandle(process.hThread);
                CloseHandle(process.hProcess);
                started_ = true;
                return std::nullopt;
            }
            error = GetLastError();
            // An access-denied error with breakaway set retries at once without that flag, and
            // that retry still uses one of the five attempts. A sharing violation waits 200 ms
            // before the next attempt; any other error stops the loop.
            if (error == ERROR_ACCESS_DENIED && (flags & CREATE_BREAKAWAY_FROM_JOB) != 0) {
                flags &= ~static_cast<DWORD>(CREATE_BREAKAWAY_FROM_JOB);
                continue;
            }
            if (error != ERROR_SHARING_VIOLATION) {
                break;
            }
            Sleep(200);
        }
        return start_failure(error);
    }

private:
    std::wstring folder_;
    std::wstring path_;
    UniqueHandle held_;
    std::wstring target_;
    bool started_ = false;
};

} // namespace

std::wstring Win32InstallerHost::target_folder() const {
    if (options_.target_folder) {
        return *options_.target_folder;
    }
    // 32768 wide characters hold any Windows path. A result that fills the buffer counts as
    // truncated and gives an empty folder, and so does a path with no separator.
    std::wstring path(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0 || n >= path.size()) {
        return {};
    }
    path.resize(n);
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring{} : path.substr(0, slash);
}

void Win32InstallerHost::remove_leftovers() {
    const std::wstring temp = temp_folder();
    if (!temp.empty()) {
        remove_update_leftovers(real_file_system(), from_wide(temp));
    }
}

std::optional<std::string> Win32InstallerHost::check_target_writable() {
    const std::wstring folder = target_folder();
    if (folder.empty()) {
        return std::string(kInstallFolderNotWritable);
    }
    // The random name keeps this probe from colliding with other probes. With CREATE_NEW and
    // delete-on-close, the file vanishes when the handle closes at return, and any failure, an
    // existing name included, is reported as not writable.
    const std::wstring probe =
        folder + L"\\kestrin-copier-write-probe-" + random_suffix() + L".tmp";
    UniqueHandle file(CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!file) {
        return std::string(kInstallFolderNotWritable);
    }
    return std::nullopt;
}

Outcome<std::unique_ptr<InstallerFile>>
Win32InstallerHost::write_private_copy(std::string_view file_name, std::string_view bytes) {
    using Result = Outcome<std::unique_ptr<InstallerFile>>;
    const std::wstring temp = temp_folder();
    if (temp.empty()) {
        return Result::failure(start_failure(GetLastError()));
    }
    UserOnlySecurity security;
    if (const DWORD error = security.build(); error != 0) {
        return Result::failure(start_failure(error));
    }
    // A new folder of our own: CreateDirectoryW fails on an existing one, so nothing left
    // there by anyone else is ever reused.
    std::wstring folder;
    // Up to 11 random names are tried. Only ERROR_ALREADY_EXISTS leads to another name; any other
    // error fails at once.
    for (int attempt = 0;; ++attempt) {
        folder = temp + to_wide(update_folder_name(random_number()));
        if (CreateDirectoryW(folder.c_str(), security.attributes())) {
            break;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS || attempt >= 10) {
            return Result::failure(start_failure(error));
        }
    }
    const std::wstring path = folder + L"\\" + to_wide(file_name);
    {
        // This handle denies all sharing, and the inner scope closes it before the read-only open
        // below, which it would otherwise make fail.
        UniqueHandle out(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!out) {
            const DWORD error = GetLastError();
            RemoveDirectoryW(folder.c_str());
            return Result::failure(start_failure(error));
        }
        std::size_t done = 0;
        while (done < bytes.size()) {
            const DWORD want =
                static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 24));
            DWORD wrote = 0;
            // A write of zero bytes also counts as failure, so the loop cannot spin forever. Each
            // failure below removes the partial file and the folder.
            if (!WriteFile(out.get(), bytes.data() + done, want, &wrote, nullptr) || wrote == 0) {
                const DWORD error = GetLastError();
                out.reset();
                DeleteFileW(path.c_str());
                RemoveDirectoryW(folder.c_str());
                return Result::failure(start_failure(error));
            }
            done += wrote;
        }
        // close is called explicitly so that its failure is seen here rather than lost in a
        // destructor.
        if (!FlushFileBuffers(out.get()) || !out.close()) {
            const DWORD error = GetLastError();
            DeleteFileW(path.c_str());
            RemoveDirectoryW(folder.c_str());
            return Result::failure(start_failure(error));
        }
    }
    // Readers may share it (the installer reads itself); writers and deleters may not.
    UniqueHandle held(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!held) {
        const DWORD error = GetLastError();
        DeleteFileW(path.c_str());
        RemoveDirectoryW(folder.c_str());
        return Result::failure(start_failure(error));
    }
    return Result::success(
        std::make_unique<Win32InstallerFile>(folder, path, std::move(held), target_folder()));
}

void Win32InstallerHost::end_process() {
    if (options_.request_exit) {
        options_.request_exit();
    }
    // The thread blocks for 10 s; if the host has not ended the process by then, ExitProcess(0)
    // does. Without request_exit, the wait alone comes before the exit.
    Sleep(10000);
    ExitProcess(0);
}

} // namespace kestrin::win32
