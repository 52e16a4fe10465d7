// The program's resources as Windows sees them: icon group 32512 and the default window icon
// made from it, the version resource and the common-controls manifest.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "host/default_window_icon.hpp"
#include "sys/win32/wide.hpp"

namespace kestrin {
namespace {

// Copies the bytes of resource id of the given type from the running executable. It gives an empty
// vector when FindResourceW finds no such resource.
std::vector<std::uint8_t> resource_bytes(LPCWSTR type, int id) {
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), type);
    if (found == nullptr) {
        return {};
    }
    HGLOBAL loaded = LoadResource(nullptr, found);
    const auto* data = static_cast<const std::uint8_t*>(LockResource(loaded));
    return std::vector<std::uint8_t>(data, data + SizeofResource(nullptr, found));
}

#pragma pack(push, 2)
// One entry of an icon group directory as it is stored. pack(2) keeps the struct at 14 bytes
// instead of padding it to 16, so sizeof can step through the stored entries.
struct GroupIconEntry {
    BYTE width, height, colors, reserved;
    WORD planes, bit_count;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

TEST(WinConfigResources, IconGroupHoldsSixImagesOf32Bits) {
    const std::vector<std::uint8_t> group = resource_bytes(RT_GROUP_ICON, kIconGroupId);
    ASSERT_GE(group.size(), 6u);
    // The group starts with a 6-byte header whose WORD at bytes 4 and 5, little-endian, is the
    // entry count. The size check then demands exactly 6 + count * 14 bytes.
    const WORD count = static_cast<WORD>(group[4] | (group[5] << 8));
    ASSERT_EQ(group.size(), 6u + count * sizeof(GroupIconEntry));
    std::vector<int> sizes;
    for (WORD i = 0; i < count; ++i) {
        GroupIconEntry e{};
        std::memcpy(&e, group.data() + 6 + i * sizeof e, sizeof e);
        // The width and height fields are one byte each, so a stored 0 stands for 256.
        const int size = e.width == 0 ? 256 : e.width;
        EXPECT_EQ(e.height == 0 ? 256 : e.height, size);
        EXPECT_EQ(e.bit_count, 32) << size;
        // Each entry's byte count must equal the size of the RT_ICON resource it names by id.
        EXPECT_EQ(resource_bytes(RT_ICON, e.id).size(), e.bytes) << size;
        sizes.push_back(size);
    }
    // The sizes must appear in the same order as kIconSizes, not just as the same set.
    EXPECT_EQ(sizes, std::vector<int>(kIconSizes.begin(), kIconSizes.end()));
}

TEST(WinConfigResources, DefaultWindowIconIsTheLargeIconAsRgba) {
    std::string error;
    const auto icon = win32::load_default_window_icon(error);
    ASSERT_TRUE(icon.has_value()) << error;
    const int cx = GetSystemMetrics(SM_CXICON);
    // The expected width follows the system's large-icon metric, with 32 used when that metric is
    // below 1.
    EXPECT_EQ(icon->width, static_cast<std::uint32_t>(cx < 1 ? 32 : cx));
    EXPECT_EQ(icon->height, icon->width);
    ASSERT_EQ(icon->rgba.size(), std::size_t{icon->width} * icon->height * 4);
    const auto pixel = [&](std::uint32_t x, std::uint32_t y) {
        // Pixels are stored row by row at 4 bytes each, so (x, y) starts at byte (y * width + x) *
        // 4. For a 32-pixel icon, (16, 16) starts at byte 2112, and byte 3 of a pixel is the alpha
        // the checks read.
        return &icon->rgba[(std::size_t{y} * icon->width + x) * 4];
    };
    // Outside the rounded tile the icon is transparent; the middle of the bolt is opaque gold.
    EXPECT_EQ(pixel(0, 0)[3], 0);
    const std::uint8_t* mid = pixel(icon->width / 2, icon->height / 2);
    EXPECT_EQ(mid[3], 255);
    EXPECT_GT(mid[0], 200);
    EXPECT_GT(mid[1], 140);
    EXPECT_LT(mid[2], 140);
    // The tile's top-left quarter is violet-blue.
    const std::uint8_t* tile = pixel(icon->width / 5, icon->height / 5);
    EXPECT_EQ(tile[3], 255);
    EXPECT_GT(tile[2], tile[1]);
}

// Looks up a string value under the one fixed StringFileInfo block key used here. A failed lookup
// or an empty value gives "<missing>".
std::wstring version_string(const std::vector<BYTE>& info, const wchar_t* name) {
    std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    void* value = nullptr;
    UINT len = 0;
    if (!VerQueryValueW(info.data(), path.c_str(), &value, &len) || len == 0) {
        return L"<missing>";
    }
    // The value is read up to its terminating NUL, not by len.
    return std::wstring(static_cast<const wchar_t*>(value));
}

TEST(WinConfigResources, VersionResource) {
    wchar_t self[MAX_PATH] = {};
    // Version info comes from the test's own executable file, the same module FindResourceW
    // searches above.
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(self, &ignored);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(self, 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
    // The fixed block packs major and minor into the high and low WORDs of the MS field. Patch
    // goes into the high WORD of the LS field, with the fourth part 0, so version 1.2.3 gives
    // 0x00010002 and 0x00030000.
    EXPECT_EQ(fixed->dwFileVersionMS, (kVersionMajor << 16) | kVersionMinor);
    EXPECT_EQ(fixed->dwFileVersionLS, kVersionPatch << 16);
    EXPECT_EQ(fixed->dwProductVersionMS, (kVersionMajor << 16) | kVersionMinor);
    EXPECT_EQ(fixed->dwProductVersionLS, kVersionPatch << 16);

    const struct {
        const wchar_t* name;
        std::string_view value;
    } strings[] = {{L"ProductName", kProductName}, {L"FileDescription", kProductName},
                   {L"FileVersion", kVersionText}, {L"ProductVersion", kVersionText},
                   {L"CompanyName", kMakerName},   {L"LegalCopyright", kLegalNotice}};
    for (const auto& s : strings) {
        EXPECT_EQ(version_string(info, s.name), win32::to_wide(s.value)) << s.value;
    }
}

TEST(WinConfigResources, ManifestAsksForCommonControls6) {
    // Type 24 is RT_MANIFEST, and id 1 is the manifest the loader uses for an executable. The text
    // is searched as raw bytes, not parsed as XML.
    const std::vector<std::uint8_t> manifest = resource_bytes(MAKEINTRESOURCEW(24), 1);
    const std::string text(manifest.begin(), manifest.end());
    EXPECT_NE(text.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("processorArchitecture=\"*\""), std::string::npos);
    EXPECT_NE(text.find("language=\"*\""), std::string::npos);
}

// With the manifest in effect, the common controls library that the process loads is the
// version 6 side-by-side assembly, not the system folder's copy. (Wine's copy of that assembly
// reports 5.81 from DllGetVersion, so its folder is what tells them apart.)
TEST(WinConfigResources, CommonControlsVersion6IsLoaded) {
    // The module's file path shows which copy of the library the process gets for this name.
    // FreeLibrary at the end balances this load.
    HMODULE comctl = LoadLibraryW(L"comctl32.dll");
    ASSERT_NE(comctl, nullptr);
    wchar_t path[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(comctl, path, MAX_PATH), 0u);
    std::wstring lower(path);
    for (wchar_t& c : lower) {
        // Lower-casing the path lets the folder checks ignore the letter case the loader reports.
        c = static_cast<wchar_t>(std::towlower(c));
    }
    EXPECT_NE(lower.find(L"\\winsxs\\"), std::wstring::npos) << win32::from_wide(path);
    EXPECT_NE(lower.find(L"microsoft.windows.common-controls_6595b64144ccf1df_6."),
              std::wstring::npos)
        << win32::from_wide(path);
    FreeLibrary(comctl);
}

} // namespace
} // namespace kestrin
