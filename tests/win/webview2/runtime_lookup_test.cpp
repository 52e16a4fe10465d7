// The runtime search against a fake registry and file system: channels in order, per-machine
// before per-user, versions below the minimum and folders without the client DLL passed over
// with their reasons, per-user-only installs found; the real probe and loader against the
// registry and files of the Wine prefix.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "host/webview2/registry_probe.hpp"
#include "host/webview2/runtime_loader.hpp"
#include "host/webview2/runtime_lookup.hpp"
#include "host/wide_text.hpp"

namespace kestrin::win32::wv2 {
namespace {

constexpr RegistryRoot HKLM = RegistryRoot::local_machine;
constexpr RegistryRoot HKCU = RegistryRoot::current_user;

class FakeProbe final : public RuntimeProbe {
public:
    // Registers a channel's version folder and, unless told otherwise, its client DLL.
    void install(RegistryRoot root, std::string_view channel, std::wstring folder,
                 bool with_dll = true) {
        for (const ReleaseChannel& c : kReleaseChannels) {
            if (c.name == channel) {
                values_[{root, client_state_key(c), std::wstring(kVersionFolderValue)}] = folder;
            }
        }
        if (with_dll) {
            files_.insert(client_dll_path(folder, L"x64"));
        }
    }
    void add_dll(const std::wstring& folder) { files_.insert(client_dll_path(folder, L"x64")); }
    void set_value(RegistryRoot root, std::wstring key, std::wstring name, std::wstring value) {
        values_[{root, std::move(key), std::move(name)}] = std::move(value);
    }

    std::optional<std::wstring> registry_string(RegistryRoot root, const std::wstring& key,
                                                std::wstring_view value) const override {
        asked.emplace_back(root, key, std::wstring(value));
        const auto it = values_.find({root, key, std::wstring(value)});
        if (it == values_.end()) {
            return std::nullopt;
        }
        return it->second;
    }
    bool file_exists(const std::wstring& path) const override { return files_.contains(path); }

    mutable std::vector<std::tuple<RegistryRoot, std::wstring, std::wstring>> asked;

private:
    std::map<std::tuple<RegistryRoot, std::wstring, std::wstring>, std::wstring> values_;
    std::set<std::wstring> files_;
};

constexpr wchar_t kMachineFolder[] =
    L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\131.0.2903.70";
constexpr wchar_t kUserFolder[] =
    L"C:\\Users\\me\\AppData\\Local\\Microsoft\\EdgeWebView\\Application\\130.0.2849.80";

TEST(RuntimeVersion, FourDecimalNumbersAndNothingElse) {
    const std::pair<const wchar_t*, std::optional<RuntimeVersion>> cases[] = {
        {L"131.0.2903.70", RuntimeVersion{{131, 0, 2903, 70}}},
        {L"86.0.616.0", RuntimeVersion{{86, 0, 616, 0}}},
        {L"0.0.0.0", RuntimeVersion{{0, 0, 0, 0}}},
        {L"999999999.1.1.1", RuntimeVersion{{999999999, 1, 1, 1}}},
        {L"1000000000.1.1.1", std::nullopt},
        {L"131.0.2903", std::nullopt},
        {L"131.0.2903.70.1", std::nullopt},
        {L"131..2903.70", std::nullopt},
        {L".0.2903.70", std::nullopt},
        {L"131.0.2903.", std::nullopt},
        {L"131.0.2903.70 ", std::nullopt},
        {L"v131.0.2903.70", std::nullopt},
        {L"-1.0.0.0", std::nullopt},
        {L"Application", std::nullopt},
        {L"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parse_runtime_version(text), expected) << to_utf8(text);
    }
    EXPECT_LT(RuntimeVersion({{86, 0, 615, 999}}), kMinimumRuntimeVersion);
    EXPECT_LT(RuntimeVersion({{85, 9, 999, 0}}), kMinimumRuntimeVersion);
    EXPECT_GT(RuntimeVersion({{86, 0, 616, 1}}), kMinimumRuntimeVersion);
    EXPECT_EQ(kMinimumRuntimeVersion.text(), "86.0.616.0");
}

TEST(RuntimeLookup, NothingInstalledSaysSoAndAsksEveryChannelMachineThenUser) {
    FakeProbe probe;
    const RuntimeSearch search = find_webview2_runtime(probe);
    EXPECT_FALSE(search.found);
    EXPECT_EQ(search.failure_reason(), "no WebView2 runtime is installed");
    ASSERT_EQ(probe.asked.size(), 2 * kReleaseChannels.size());
    for (std::size_t i = 0; i < probe.asked.size(); ++i) {
        const auto& [root, key, value] = probe.asked[i];
        EXPECT_EQ(root, i % 2 == 0 ? HKLM : HKCU) << i;
        EXPECT_EQ(key, L"Software\\Microsoft\\EdgeUpdate\\ClientState\\" +
                           std::wstring(kReleaseChannels[i / 2].guid))
            << i;
        EXPECT_EQ(value, L"EBWebView") << i;
    }
    EXPECT_EQ(
        std::get<1>(probe.asked[0]),
        L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}");
}

TEST(RuntimeLookup, TheFirstUsableEntryWins) {
    struct Case {
        const char* what;
        std::function<void(FakeProbe&)> setup;
        std::string_view channel;
        RegistryRoot root;
        std::wstring folder;
        std::size_t skipped;
    };
    const Case cases[] = {
        {"per-machine stable", [](FakeProbe& p) { p.install(HKLM, "stable", kMachineFolder); },
         "stable", HKLM, kMachineFolder, 0},
        {"per-user only (installed without elevation)",
         [](FakeProbe& p) { p.install(HKCU, "stable", kUserFolder); }, "stable", HKCU, kUserFolder,
         0},
        {"per-machine before per-user",
         [](FakeProbe& p) {
             p.install(HKCU, "stable", kUserFolder);
             p.install(HKLM, "stable", kMachineFolder);
         },
         "stable", HKLM, kMachineFolder, 0},
        {"a too old per-machine runtime gives way to the per-user one",
         [](FakeProbe& p) {
             p.install(HKLM, "stable", L"C:\\EdgeWebView\\Application\\85.0.564.44");
             p.install(HKCU, "stable", kUserFolder);
         },
         "stable", HKCU, kUserFolder, 1},
        {"a per-machine folder without the DLL gives way to the per-user one",
         [](FakeProbe& p) {
             p.install(HKLM, "stable", kMachineFolder, false);
             p.install(HKCU, "stable", kUserFolder);
         },
         "stable", HKCU, kUserFolder, 1},
        {"the stable runtime before a preview channel",
         [](FakeProbe& p) {
             p.install(HKLM, "canary", L"C:\\Canary\\Application\\140.0.3400.0");
             p.install(HKCU, "beta", L"C:\\Beta\\Application\\139.0.3300.1");
             p.install(HKCU, "stable", kUserFolder);
         },
         "stable", HKCU, kUserFolder, 0},
        {"a preview channel when no stable runtime is usable",
         [](FakeProbe& p) {
             p.install(HKLM, "stable", L"C:\\Old\\Application\\80.0.361.0");
             p.install(HKCU, "dev", L"C:\\Dev\\Application\\140.0.3405.0");
             p.install(HKCU, "canary", L"C:\\Canary\\Application\\140.0.3410.0");
         },
         "dev", HKCU, L"C:\\Dev\\Application\\140.0.3405.0", 1},
        {"the internal channel last",
         [](FakeProbe& p) { p.install(HKLM, "internal", L"C:\\In\\Application\\141.0.1.0"); },
         "internal", HKLM, L"C:\\In\\Application\\141.0.1.0", 0},
        {"exactly the minimum version",
         [](FakeProbe& p) { p.install(HKLM, "stable", L"C:\\W\\Application\\86.0.616.0"); },
         "stable", HKLM, L"C:\\W\\Application\\86.0.616.0", 0},
        {"a trailing separator is dropped",
         [](FakeProbe& p) {
             p.set_value(HKLM, client_state_key(kReleaseChannels[0]), L"EBWebView",
                         std::wstring(kMachineFolder) + L"\\");
             p.add_dll(kMachineFolder);
         },
         "stable", HKLM, kMachineFolder, 0},
        {"an empty value counts as nothing registered",
         [](FakeProbe& p) {
             p.set_value(HKLM, client_state_key(kReleaseChannels[0]), L"EBWebView", L"");
             p.install(HKCU, "stable", kUserFolder);
         },
         "stable", HKCU, kUserFolder, 0},
    };
    for (const Case& c : cases) {
        FakeProbe probe;
        c.setup(probe);
        const RuntimeSearch search = find_webview2_runtime(probe);
        ASSERT_TRUE(search.found) << c.what << ": " << search.failure_reason();
        EXPECT_EQ(search.found->channel, c.channel) << c.what;
        EXPECT_EQ(search.found->root, c.root) << c.what;
        EXPECT_EQ(search.found->version_folder, c.folder) << c.what;
        EXPECT_EQ(search.found->client_dll,
                  c.folder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll")
            << c.what;
        EXPECT_EQ(search.found->version,
                  parse_runtime_version(c.folder.substr(c.folder.rfind(L'\\') + 1)))
            << c.what;
        EXPECT_EQ(search.skipped.size(), c.skipped) << c.what;
    }
}

TEST(RuntimeLookup, WhenNothingIsUsableEveryReasonIsGiven) {
    FakeProbe probe;
    probe.install(HKLM, "stable", L"C:\\EdgeWebView\\Application\\85.0.564.44");
    probe.install(HKCU, "stable", kUserFolder, false);
    probe.install(HKLM, "beta", L"C:\\Beta\\Application\\current");
    const RuntimeSearch search = find_webview2_runtime(probe);
    EXPECT_FALSE(search.found);
    EXPECT_EQ(search.failure_reason(),
              "no usable WebView2 runtime: stable (per-machine): version 85.0.564.44 is older "
              "than 86.0.616.0; stable (per-user): " +
                  to_utf8(kUserFolder) +
                  "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll is missing; beta (per-machine): "
                  "the folder C:\\Beta\\Application\\current names no version");
}

TEST(RuntimeLookup, TheDescriptionNamesVersionChannelAndScope) {
    FakeProbe probe;
    probe.install(HKCU, "stable", kUserFolder);
    const RuntimeSearch search = find_webview2_runtime(probe);
    ASSERT_TRUE(search.found);
    EXPECT_EQ(describe_runtime(*search.found), "WebView2 runtime 130.0.2849.80 (stable, per-user)");
}

// ---- the real registry and files of the prefix ---------------------------------------------

std::wstring scratch_folder(const wchar_t* name) {
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    std::wstring folder = std::wstring(temp) + name + L"-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

void write_file(const std::wstring& path, std::string_view bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
}

// A value under HKCU (32-bit view, as the probe reads), removed again at the end.
class UserValue {
public:
    UserValue(std::wstring key, const wchar_t* name, const void* data, DWORD type, DWORD bytes)
        : key_(std::move(key)) {
        HKEY k = nullptr;
        EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0,
                                  KEY_WRITE | KEY_WOW64_32KEY, nullptr, &k, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExW(k, name, 0, type, static_cast<const BYTE*>(data), bytes),
                  ERROR_SUCCESS);
        RegCloseKey(k);
    }
    UserValue(const UserValue&) = delete;
    UserValue& operator=(const UserValue&) = delete;
    ~UserValue() { RegDeleteKeyExW(HKEY_CURRENT_USER, key_.c_str(), KEY_WOW64_32KEY, 0); }

private:
    std::wstring key_;
};

TEST(RegistryProbe, ReadsStringValuesAndTellsFilesFromFolders) {
    const RegistryProbe probe;
    const std::wstring key =
        L"Software\\KestrinCopierTests\\probe-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring text = L"C:\\Program Files (x86)\\Some folder\\131.0.2903.70";
    const DWORD number = 7;
    {
        UserValue string_value(key, L"EBWebView", text.c_str(), REG_SZ,
                               static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
        UserValue dword_value(key, L"number", &number, REG_DWORD, sizeof number);
        EXPECT_EQ(probe.registry_string(HKCU, key, L"EBWebView"), text);
        EXPECT_EQ(probe.registry_string(HKCU, key, L"number"), std::nullopt);
        EXPECT_EQ(probe.registry_string(HKCU, key, L"missing"), std::nullopt);
        EXPECT_EQ(probe.registry_string(HKCU, key + L"\\nothing", L"EBWebView"), std::nullopt);
    }
    RegDeleteKeyExW(HKEY_CURRENT_USER, L"Software\\KestrinCopierTests", KEY_WOW64_32KEY, 0);

    const std::wstring folder = scratch_folder(L"kc-probe");
    write_file(folder + L"\\file.dll", "MZ");
    EXPECT_TRUE(probe.file_exists(folder + L"\\file.dll"));
    EXPECT_FALSE(probe.file_exists(folder));
    EXPECT_FALSE(probe.file_exists(folder + L"\\missing.dll"));
    std::filesystem::remove_all(std::filesystem::path(folder));
}

TEST(RegistryProbe, APerUserRuntimeRegisteredInThePrefixIsFoundAndABrokenDllIsReported) {
    const std::wstring base = scratch_folder(L"kc-runtime");
    const std::wstring folder = base + L"\\Application\\131.0.2903.70";
    std::filesystem::create_directories(std::filesystem::path(folder + L"\\EBWebView\\x64"));
    const std::wstring dll = folder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
    write_file(dll, "not a DLL");
    const std::wstring key = client_state_key(kReleaseChannels[0]);
    {
        UserValue value(key, L"EBWebView", folder.c_str(), REG_SZ,
                        static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
        const RegistryProbe probe;
        const RuntimeSearch search = find_webview2_runtime(probe);
        ASSERT_TRUE(search.found) << search.failure_reason();
        EXPECT_EQ(search.found->root, HKCU);
        EXPECT_EQ(search.found->client_dll, dll);
        const LoadedRuntime loaded = load_runtime(search.found->client_dll);
        EXPECT_FALSE(loaded.create);
        EXPECT_TRUE(loaded.error.starts_with("cannot load " + to_utf8(dll))) << loaded.error;
    }
    std::filesystem::remove_all(std::filesystem::path(base));
    // Gone again: the prefix has no runtime, as the program's fallback expects.
    EXPECT_EQ(find_webview2_runtime(RegistryProbe{}).failure_reason(),
              "no WebView2 runtime is installed");
}

TEST(RuntimeLoader, ADllWithoutTheEntryPointIsReported) {
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring kernel = std::wstring(system) + L"\\kernel32.dll";
    const LoadedRuntime loaded = load_runtime(kernel);
    EXPECT_FALSE(loaded.create);
    EXPECT_EQ(loaded.error, to_utf8(kernel) + " has no environment entry point");
}

TEST(RuntimeLoader, ProcessPreparationAndProfileFolder) {
    EXPECT_EQ(background_colour_text(Rgba{6, 7, 13, 255}), L"FF06070D");
    EXPECT_EQ(background_colour_text(Rgba{255, 128, 0, 0}), L"00FF8000");
    prepare_process(Rgba{6, 7, 13, 255}, "com.kestrinhq.copier");
    wchar_t colour[16] = {};
    EXPECT_EQ(GetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", colour, 16), 8u);
    EXPECT_STREQ(colour, L"FF06070D");
    const std::optional<std::wstring> folder = user_data_folder("com.kestrinhq.copier");
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->ends_with(L"\\AppData\\Local\\com.kestrinhq.copier\\WebView2"))
        << to_utf8(*folder);
    EXPECT_EQ(hresult_text(HRESULT_FROM_WIN32(ERROR_INVALID_STATE)).substr(0, 10), "0x8007139F");
}

} // namespace
} // namespace kestrin::win32::wv2
