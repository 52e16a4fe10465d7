#pragma once
// The update feed and the installer over WinHTTP, synchronously on the calling (update)
// thread: https only, the system's certificate checks and proxy settings, no request headers
// of our own, the announced length taken from Content-Length as text.
#include "updater/updater_component.hpp"

namespace kestrin::win32 {

struct WinHttpOptions {
    // Refuse every redirect instead of following those that stay on https (the test feed on
    // this computer must not send the client anywhere else).
    bool no_redirects = false;
};

class WinHttpClient final : public HttpClient {
public:
    explicit WinHttpClient(WinHttpOptions options = {}) : options_(options) {}

    [[nodiscard]] Outcome<HttpReply> get(const std::string& url, std::uint64_t limit,
                                         const DownloadChunk& on_chunk) override;

private:
    WinHttpOptions options_;
};

} // namespace kestrin::win32
