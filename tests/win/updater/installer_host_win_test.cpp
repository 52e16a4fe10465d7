// The install step's private folder on the real file system: made so that only this user may
// enter and write it (a protected list with one entry, for the user), the installer read back
// through the handle that keeps writers out, and everything removed again when the installer
// is not started.
#include <windows.h>

#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "support/win_scratch.hpp"
#include "sys/win32/backend.hpp"
#include "sys/win32/handles.hpp"
#include "sys/win32/wide.hpp"
#include "updater/update_leftovers.hpp"
#include "updater/win32/installer_host.hpp"

namespace kestrin {
namespace {

using win32::to_wide;

// Memory that a security call hands out (LocalFree).
struct LocalMemory {
    HLOCAL memory = nullptr;
    LocalMemory() = default;
    LocalMemory(const LocalMemory&) = delete;
    LocalMemory& operator=(const LocalMemory&) = delete;
    ~LocalMemory() { LocalFree(memory); }
};

std::string sid_text(PSID sid) {
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) {
        return "?";
    }
    const std::string out = win32::from_wide(text);
    LocalFree(text);
    return out;
}

std::string current_user_sid() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) {
        return {};
    }
    const win32::UniqueHandle token(raw);
    DWORD size = 0;
    (void)GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, user.data(), size, &size)) {
        return {};
    }
    return sid_text(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid);
}

TEST(RealInstallerHost, PrivateFolderLetsOnlyTheUserWrite) {
    const FileSystem& fs = win32::real_file_system();
    const std::string tmp = test::test_tmp_dir();
    CreateDirectoryW(to_wide(tmp).c_str(), nullptr);
    const std::string temp = tmp + "\\installer-host-" + std::to_string(GetCurrentProcessId());
    test::remove_tree(fs, temp);
    ASSERT_TRUE(CreateDirectoryW(to_wide(temp).c_str(), nullptr));
    wchar_t saved[MAX_PATH + 1] = {};
    const DWORD saved_length = GetEnvironmentVariableW(L"TMP", saved, MAX_PATH + 1);
    ASSERT_TRUE(SetEnvironmentVariableW(L"TMP", to_wide(temp).c_str()));

    {
        win32::Win32InstallerHost host(win32::InstallerHostOptions{});
        auto file = host.write_private_copy("kestrin-copier-1.2.0-setup.exe", "installer bytes");
        ASSERT_TRUE(file) << file.error;
        const SysResult<FolderListing> made = fs.list_folder(temp);
        ASSERT_TRUE(made.ok());
        ASSERT_EQ(made.value.size(), 1u);
        const std::string name = made.value[0].name;
        EXPECT_TRUE(is_update_folder_name(name)) << name;
        const std::wstring folder = to_wide(temp + "\\" + name);

        PACL dacl = nullptr;
        LocalMemory descriptor;
        ASSERT_EQ(GetNamedSecurityInfoW(
                      folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                      &dacl, nullptr, reinterpret_cast<PSECURITY_DESCRIPTOR*>(&descriptor.memory)),
                  static_cast<DWORD>(ERROR_SUCCESS));
        // Windows keeps the list as given; Wine derives one from the Unix mode it made from
        // it, which adds the system account. Either way nobody else appears.
        ASSERT_NE(dacl, nullptr) << "a missing list would let everybody in";
        const std::string user = current_user_sid();
        bool user_has_full_control = false;
        for (WORD i = 0; i < dacl->AceCount; ++i) {
            void* raw_ace = nullptr;
            ASSERT_TRUE(GetAce(dacl, i, &raw_ace));
            const auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw_ace);
            ASSERT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
            const std::string who = sid_text(const_cast<DWORD*>(&ace->SidStart));
            EXPECT_TRUE(who == user || who == "S-1-5-18") << who << " may enter";
            user_has_full_control =
                user_has_full_control ||
                (who == user && ace->Mask == static_cast<DWORD>(FILE_ALL_ACCESS));
        }
        EXPECT_TRUE(user_has_full_control);

        const Outcome<std::string> back = (*file.value)->read_back();
        ASSERT_TRUE(back) << back.error;
        EXPECT_EQ(*back.value, "installer bytes");
    }
    // Not started: the installer and its folder are gone.
    EXPECT_TRUE(fs.list_folder(temp).value.empty());

    SetEnvironmentVariableW(L"TMP", saved_length > 0 ? saved : nullptr);
    test::remove_tree(fs, temp);
}

} // namespace
} // namespace kestrin
