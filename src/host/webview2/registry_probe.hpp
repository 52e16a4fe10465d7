#pragma once
// The runtime search's view of the real machine: the registry's 32-bit view (where the 32-bit
// EdgeUpdate registers per-machine runtimes; HKCU is not split, so the same view serves both)
// and file attributes.
#include "host/webview2/runtime_lookup.hpp"

namespace kestrin::win32::wv2 {

class RegistryProbe final : public RuntimeProbe {
public:
    [[nodiscard]] std::optional<std::wstring>
    registry_string(RegistryRoot root, const std::wstring& key,
                    std::wstring_view value) const override;
    [[nodiscard]] bool file_exists(const std::wstring& path) const override;
};

} // namespace kestrin::win32::wv2
