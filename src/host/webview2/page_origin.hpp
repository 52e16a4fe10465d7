#pragma once
// The page's own origin inside the web view. It names a host under a top-level domain that is
// reserved and never resolves ("example", RFC 6761), so nothing on the network can answer for
// it: every request to it is answered by the host from the page files. https gives the page a
// secure context; the name is what the system's confirm() dialogs show as their caption.
#include <optional>
#include <string>
#include <string_view>

namespace kestrin::win32::wv2 {

inline constexpr std::wstring_view kPageOrigin = L"https://kestrin.example";
// The request filter that routes every request of the origin to the host.
inline constexpr std::wstring_view kPageRequestFilter = L"https://kestrin.example/*";

// The address of a page file ("index.html" -> "https://kestrin.example/index.html").
[[nodiscard]] std::wstring page_uri(std::string_view start_page);

// The path of a URI of the page's origin, query and fragment dropped ("/" for the bare origin),
// or none for a URI of any other origin, scheme, port or user part. Scheme and host compare
// without regard to case.
[[nodiscard]] std::optional<std::string> own_page_path(std::wstring_view uri);

[[nodiscard]] inline bool is_own_page_uri(std::wstring_view uri) {
    return own_page_path(uri).has_value();
}

} // namespace kestrin::win32::wv2
