#pragma once
// ASCII letters upper-cased, everything else kept: how the fakes compare paths, drive letters
// and variable names without regard to case.
#include <string>
#include <string_view>

namespace kestrin::test {

inline std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

} // namespace kestrin::test
