#pragma once
// The program's identity: compiled-in texts that never change while it runs. Other layers
// (the data folder, the single-instance objects, the start-up reply) take them from here so
// that every use names the same program.
#include <string_view>

namespace kestrin {

inline constexpr std::string_view kProductName = "KESTRIN Copier";
inline constexpr std::string_view kVersionText = "1.1.1";
inline constexpr unsigned kVersionMajor = 1;
inline constexpr unsigned kVersionMinor = 1;
inline constexpr unsigned kVersionPatch = 1;

// Reverse-domain application identifier: names the per-user data folder, the single-instance
// mutex and the hidden hand-off window. Exactly 20 characters.
inline constexpr std::string_view kAppIdentifier = "com.kestrinhq.copier";
static_assert(kAppIdentifier.size() == 20);

inline constexpr std::string_view kPackageName = "kestrin-copier";
inline constexpr std::string_view kMakerName = "Kestrin HQ";
inline constexpr std::string_view kLegalNotice =
    "Copyright (c) 2026 Kestrin HQ. All rights reserved.";
inline constexpr std::string_view kDescription =
    "KESTRIN Copier - copies and moves files fast on Windows";

// Label of the one window.
inline constexpr std::string_view kMainWindowLabel = "main";

} // namespace kestrin
