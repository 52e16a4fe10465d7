/*
 * Performs one blocking HTTPS GET over WinHTTP. It parses the address, opens a session that uses
 * the system proxy, asks for TLS 1.2 and 1.3, connects, sets the redirect rule, sends the request
 * and reads the status. Only a 200 reply has its body read, in pieces of up to 64 KiB, and reading
 * stops with over_limit once the announced or received length passes the limit. Each WinHTTP
 * handle is owned by an InternetHandle, so any early return closes the request, the connection and
 * the session in reverse order.
 */
#include "updater/win32/winhttp_client.hpp"

#include <windows.h>
#include <winhttp.h>

#include <charconv>
#include <string>
#include <utility>
#include <vector>

#include "config/app_identity.hpp"
#include "sys/win32/wide.hpp"
#include "updater/https_url.hpp"
#include "updater/update_texts.hpp"

namespace kestrin::win32 {

namespace {

// A WinHTTP handle (session, connection or request), closed when it goes out of scope.
class InternetHandle {
public:
    explicit InternetHandle(HINTERNET handle) noexcept : handle_(handle) {}
    ~InternetHandle() {
        if (handle_ != nullptr) {
            WinHttpCloseHandle(handle_);
        }
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;

    [[nodiscard]] HINTERNET get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != nullptr; }

private:
    HINTERNET handle_;
};

Outcome<HttpReply> network_failure() {
    return Outcome<HttpReply>::failure(network_error_text(GetLastError()));
}

// Content-Length as text: the numeric query forms are 32-bit, or fail under Wine.
std::optional<std::uint64_t> content_length(HINTERNET request) {
    // The first query reports only the size in bytes; a missing header, or one above 128 bytes,
    // gives none. The value must be all digits that fit 64 bits: "1048576" gives 1048576, while
    // "12abc", an empty value or a sign give none.
    DWORD size = 0;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                        WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0 || size > 128) {
        return std::nullopt;
    }
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                             text.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
        return std::nullopt;
    }
    // After a successful query, size counts the bytes without the terminator, so the string is cut
    // to exactly the header's characters.
    text.resize(size / sizeof(wchar_t));
    const std::string narrow = from_wide(text);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
    if (narrow.empty() || error != std::errc() || end != narrow.data() + narrow.size()) {
        return std::nullopt;
    }
    return value;
}

HINTERNET open_session() {
    const std::wstring agent = to_wide("KESTRIN-Copier/" + std::string(kVersionText));
    // Follows the system's proxy settings, auto-configuration included (Windows 8.1 on).
    HINTERNET session = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                    WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    // Where automatic proxy is not accepted, the session falls back to the default proxy settings.
    if (session == nullptr) {
        session = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                              WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    }
    return session;
}

} // namespace

Outcome<HttpReply> WinHttpClient::get(const std::string& url, std::uint64_t limit,
                                      const DownloadChunk& on_chunk) {
    // Plain http never gets this far, whatever the caller passes.
    const std::optional<HttpsUrl> parsed = parse_https_url(url);
    if (!parsed) {
        return Outcome<HttpReply>::failure(std::string(kFeedInsecureUrl));
    }
    InternetHandle session(open_session());
    if (!session) {
        return network_failure();
    }
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    // Where TLS 1.3 cannot be set, TLS 1.2 alone is tried. A failure of that too is ignored, which
    // leaves WinHTTP's own protocol choice in place.
    if (!WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols,
                          sizeof(protocols))) {
        protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
        (void)WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols,
                               sizeof(protocols));
    }
    std::string host = parsed->host;
    // For example, "[::1]" becomes "::1".
    if (host.size() >= 2 && host.front() == '[') {
        host = host.substr(1, host.size() - 2); // WinHttpConnect takes the bare IPv6 literal
    }
    InternetHandle connection(
        WinHttpConnect(session.get(), to_wide(host).c_str(), parsed->port, 0));
    if (!connection) {
        return network_failure();
    }
    InternetHandle request(
        WinHttpOpenRequest(connection.get(), L"GET", to_wide(parsed->path).c_str(), nullptr,
                           WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
    if (!request) {
        return network_failure();
    }
    // The certificate checks stay as WinHTTP has them; only the redirect rule is set: never
    // from https to http (WinHTTP's default, set anyway), or no redirect at all.
    DWORD policy = options_.no_redirects ? WINHTTP_OPTION_REDIRECT_POLICY_NEVER
                                         : WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
    // When the redirect rule cannot be set, the request fails rather than going out without the
    // rule.
    if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy))) {
        return network_failure();
    }
    if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                            WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request.get(), nullptr)) {
        return network_failure();
    }
    HttpReply reply;
    DWORD status = 0;
    DWORD status_size = sizeof(status);
    if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size,
                             WINHTTP_NO_HEADER_INDEX)) {
        return network_failure();
    }
    reply.status = status;
    // A status other than 200 comes back as a success with an empty body, and the caller judges
    // it.
    if (status != 200) {
        return Outcome<HttpReply>::success(std::move(reply));
    }
    reply.announced = content_length(request.get());
    // An announced length above the limit ends the request before any read, with an empty body.
    if (reply.announced && *reply.announced > limit) {
        reply.over_limit = true;
        return Outcome<HttpReply>::success(std::move(reply));
    }
    if (reply.announced) {
        reply.body.reserve(static_cast<std::size_t>(*reply.announced));
    }
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(request.get(), &available)) {
            return network_failure();
        }
        if (available == 0) {
            break;
        }
        DWORD read = 0;
        const DWORD want = std::min<DWORD>(available, static_cast<DWORD>(buffer.size()));
        if (!WinHttpReadData(request.get(), buffer.data(), want, &read)) {
            return network_failure();
        }
        if (read == 0) {
            break;
        }
        // The check comes before the append, so the body never exceeds limit. With a limit of 100
        // and 90 bytes held, a read of 20 returns over_limit with the 90 bytes, and on_chunk is
        // not called for it.
        if (reply.body.size() + read > limit) {
            reply.over_limit = true;
            return Outcome<HttpReply>::success(std::move(reply));
        }
        reply.body.append(buffer.data(), read);
        if (on_chunk) {
            on_chunk(read, reply.announced);
        }
    }
    return Outcome<HttpReply>::success(std::move(reply));
}

} // namespace kestrin::win32
