/*
 * Turns a request path of the web view into a table key and answers it from the embedded files.
 * The path is cut at its query or fragment, percent-decoded, made well-formed UTF-8 and normalised
 * into "/"-joined components. serve_page_request then tries the fallback candidates in order, and
 * the first that get answers becomes the response, with a content-security policy only for HTML
 * keys.
 */
#include "config/page_serving.hpp"

namespace kestrin {
namespace {

// The value of one hexadecimal digit in either case, or -1 for any other character.
int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// "%XX" becomes the byte 0xXX; a '%' not followed by two hexadecimal digits stays as it is.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bound makes sure both digits exist: "%41" becomes "A", while a trailing "%4" is
        // copied unchanged.
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Well-formed UTF-8 stays; every maximal ill-formed part becomes one U+FFFD.
std::string utf8_lossy(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    const auto byte = [&in](std::size_t k) { return static_cast<unsigned char>(in[k]); };
    while (i < in.size()) {
        const unsigned char b = byte(i);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        std::size_t need = 0;
        unsigned char lo = 0x80;
        unsigned char hi = 0xBF;
        // The bounds on the first continuation byte reject overlong forms (E0, F0), surrogates
        // (ED) and code points above U+10FFFF (F4); lead bytes 80..C1 and F5..FF leave need at
        // zero and become one U+FFFD each.
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            lo = b == 0xE0 ? 0xA0 : 0x80;
            hi = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            lo = b == 0xF0 ? 0x90 : 0x80;
            hi = b == 0xF4 ? 0x8F : 0xBF;
        }
        std::size_t len = 1;
        bool ok = need > 0;
        for (std::size_t k = 0; ok && k < need; ++k) {
            const std::size_t at = i + 1 + k;
            const unsigned char lower = k == 0 ? lo : 0x80;
            const unsigned char upper = k == 0 ? hi : 0xBF;
            if (at >= in.size() || byte(at) < lower || byte(at) > upper) {
                ok = false;
            } else {
                ++len;
            }
        }
        if (ok) {
            out.append(in.substr(i, len));
        } else {
            out += "\xEF\xBF\xBD";
        }
        // len counts the lead byte and the continuation bytes accepted before the failure, so E2
        // 82 followed by "A" yields one U+FFFD and scanning resumes at "A".
        i += len;
    }
    return out;
}

} // namespace

std::string page_key_for_request(std::string_view request_path) {
    std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
    if (!path.empty() && path.back() == '/') {
        path.remove_suffix(1);
    }
    // Decoding happens before splitting, so "%2F" and "%5C" act as separators like literal ones.
    std::string decoded = utf8_lossy(percent_decode(path));
    std::string_view rest = decoded;
    if (!rest.empty() && rest.front() == '/') {
        rest.remove_prefix(1);
    }
    if (rest.empty()) {
        rest = "index.html";
    }
    std::string key;
    bool first = true;
    std::size_t start = 0;
    // The "<=" lets the component after the last separator be handled; start passes the end only
    // after it.
    while (start <= rest.size()) {
        std::size_t end = rest.find_first_of("/\\", start);
        if (end == std::string_view::npos) {
            end = rest.size();
        }
        const std::string_view part = rest.substr(start, end - start);
        // Empty components are dropped, and "." is dropped unless it is the first one: "a//b/./c"
        // becomes "/a/b/c".
        if (!part.empty() && (part != "." || first)) {
            key += '/';
            key += part;
        }
        first = false;
        start = end + 1;
    }
    // The key is empty only when the rest holds nothing but separators, as for the request "///",
    // which is answered as "/".
    return key.empty() ? std::string("/") : key;
}

std::vector<std::string> page_key_candidates(std::string_view key) {
    const std::string k(key);
    // The last candidate makes any unknown path fall back to the page itself; a key can repeat in
    // the list, as "/index.html" does first and last.
    return {k, k + ".html", k + "/index.html", "/index.html"};
}

std::string_view page_content_type(std::string_view key) {
    // The suffix comparison is case-sensitive, so "/A.HTML" is served as octet-stream.
    const auto ends = [key](std::string_view s) {
        return key.size() >= s.size() && key.substr(key.size() - s.size()) == s;
    };
    if (ends(".html")) {
        return "text/html";
    }
    if (ends(".css")) {
        return "text/css";
    }
    if (ends(".js")) {
        return "text/javascript";
    }
    return "application/octet-stream";
}

std::optional<PageResponse> serve_page_request(const EmbeddedAssets& assets,
                                               std::string_view request_path,
                                               std::string_view channel_origin) {
    for (std::string& key : page_key_candidates(page_key_for_request(request_path))) {
        auto body = assets.get(key);
        if (!body) {
            continue;
        }
        PageResponse r;
        r.content_type = page_content_type(key);
        r.body = std::move(*body);
        // The policy is built from the hashes of the key actually served, which may be a fallback
        // rather than the requested path.
        if (key.size() >= 5 && key.ends_with(".html")) {
            const std::vector<CspHashSource> hashes = assets.hashes_for(key);
            r.content_security_policy = content_security_policy(hashes, channel_origin);
        }
        r.key = std::move(key);
        return r;
    }
    return std::nullopt;
}

} // namespace kestrin
