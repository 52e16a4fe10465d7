#include "host/webview2/page_origin.hpp"

#include "host/wide_text.hpp"

namespace kestrin::win32::wv2 {
namespace {

wchar_t lower_ascii(wchar_t c) noexcept {
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

bool starts_with_ignoring_case(std::wstring_view text, std::wstring_view prefix) noexcept {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lower_ascii(text[i]) != lower_ascii(prefix[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

std::wstring page_uri(std::string_view start_page) {
    std::wstring uri(kPageOrigin);
    uri += L'/';
    uri += to_wide(start_page);
    return uri;
}

std::optional<std::string> own_page_path(std::wstring_view uri) {
    if (!starts_with_ignoring_case(uri, kPageOrigin)) {
        return std::nullopt;
    }
    std::wstring_view rest = uri.substr(kPageOrigin.size());
    // Only the end, a path, a query or a fragment may follow the host: a port, a longer host
    // name ("kestrin.example.net") or a user part ("kestrin.example@elsewhere") is another
    // origin.
    if (!rest.empty() && rest.front() != L'/' && rest.front() != L'?' && rest.front() != L'#') {
        return std::nullopt;
    }
    rest = rest.substr(0, rest.find_first_of(L"?#"));
    if (rest.empty()) {
        return std::string("/");
    }
    return to_utf8(rest);
}

} // namespace kestrin::win32::wv2
