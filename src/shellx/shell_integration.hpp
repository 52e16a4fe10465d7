#pragma once
// The Explorer right-click verbs and the start-with-Windows entry, in the current user's
// registry hive (no administrator rights, nothing for other users).
//
// Six verb keys below "Software\Classes" start the program with "--paste", "--copyto" or
// "--moveto"; the value "KESTRIN Copier" below "Software\Microsoft\Windows\CurrentVersion\Run"
// starts it hidden in the tray when the user signs in. One call applies both settings and then
// tells Explorer that associations changed. Registry failures are never reported: the settings
// stay as the user set them.
#include <windows.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kestrin::win32 {

// One Explorer verb.
struct VerbRow {
    std::string_view key;         // below "Software\Classes"
    std::string_view label;       // the key's default value
    std::string_view option;      // the program's switch
    std::string_view placeholder; // what Explorer fills in: "%V" (the shown folder) or "%1"
    bool multi_select;            // "MultiSelectModel" = "Player"
};

inline constexpr std::array<VerbRow, 6> kVerbTable{{
    {"Directory\\Background\\shell\\KESTRINCopier.Paste", "KESTRIN Paste here", "--paste", "%V",
     false},
    {"Directory\\shell\\KESTRINCopier.Paste", "KESTRIN Paste into this folder", "--paste", "%1",
     false},
    {"*\\shell\\KESTRINCopier.CopyTo", "KESTRIN Copy to\u2026", "--copyto", "%1", true},
    {"*\\shell\\KESTRINCopier.MoveTo", "KESTRIN Move to\u2026", "--moveto", "%1", true},
    {"Directory\\shell\\KESTRINCopier.CopyTo", "KESTRIN Copy to\u2026", "--copyto", "%1", true},
    {"Directory\\shell\\KESTRINCopier.MoveTo", "KESTRIN Move to\u2026", "--moveto", "%1", true},
}};

inline constexpr std::string_view kClassesKey = "Software\\Classes\\";
inline constexpr std::string_view kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Writes or removes the six verbs (context_menu) and the Run value (autostart) for the running
// executable, then sends SHCNE_ASSOCCHANGED. An executable path that cannot be read counts as
// both settings off.
void apply_shell_integration(bool context_menu, bool autostart);

// The same below any root key and for a given executable path; apply_shell_integration is this
// with HKEY_CURRENT_USER and the running executable.
void apply_shell_integration(HKEY root, std::string_view exe_path, bool context_menu,
                             bool autostart);

// Sets a REG_SZ value (the key's default value when name is none) below HKEY_CURRENT_USER (or
// the given root), creating missing keys along the path. Errors are ignored.
void set_registry_string(std::string_view subkey, std::optional<std::string_view> name,
                         std::string_view text);
void set_registry_string(HKEY root, std::string_view subkey, std::optional<std::string_view> name,
                         std::string_view text);

// The full path of the running executable as text; empty when it cannot be read.
[[nodiscard]] std::string current_exe_path();

} // namespace kestrin::win32
