#pragma once
// A raw HTTP/1.1 client over Winsock for talking to the browser host on 127.0.0.1: requests are
// written byte for byte as a test needs them (including the malformed ones), answers are read
// with a bounded wait so a server that never answers fails the test instead of hanging it.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrin::win32::test {

struct HttpResponse {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers; // names in lower case
    std::string body;

    [[nodiscard]] std::optional<std::string> header(std::string_view lower_name) const {
        for (const auto& [name, value] : headers) {
            if (name == lower_name) {
                return value;
            }
        }
        return std::nullopt;
    }
    [[nodiscard]] bool has_header_prefix(std::string_view lower_prefix) const {
        for (const auto& h : headers) {
            if (h.first.starts_with(lower_prefix)) {
                return true;
            }
        }
        return false;
    }
};

class TestSocket {
public:
    // Connects to 127.0.0.1:port; reads and writes give up after `wait_ms`.
    explicit TestSocket(std::uint16_t port, DWORD wait_ms = 20000) {
        static const bool started = [] {
            WSADATA data{};
            return WSAStartup(MAKEWORD(2, 2), &data) == 0;
        }();
        if (!started) {
            return;
        }
        socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (socket_ == INVALID_SOCKET) {
            return;
        }
        ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait_ms),
                     sizeof wait_ms);
        ::setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&wait_ms),
                     sizeof wait_ms);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::closesocket(socket_);
            socket_ = INVALID_SOCKET;
        }
    }
    TestSocket(const TestSocket&) = delete;
    TestSocket& operator=(const TestSocket&) = delete;
    ~TestSocket() {
        if (socket_ != INVALID_SOCKET) {
            ::closesocket(socket_);
        }
    }

    [[nodiscard]] bool connected() const noexcept { return socket_ != INVALID_SOCKET; }

    bool send_all(std::string_view data) {
        while (!data.empty()) {
            const int chunk = static_cast<int>(std::min<std::size_t>(data.size(), 1 << 20));
            const int sent = ::send(socket_, data.data(), chunk, 0);
            if (sent <= 0) {
                return false;
            }
            data.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    // Appends what arrives next to the buffer: the count, 0 when the peer closed, -1 on an
    // error or when the wait ran out.
    int receive_some() {
        char chunk[16384];
        const int got = ::recv(socket_, chunk, sizeof chunk, 0);
        if (got > 0) {
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
        return got;
    }

    // Reads until the buffer holds `needle`; false when the connection ended or the wait ran
    // out first.
    bool read_until(std::string_view needle) {
        while (buffer_.find(needle) == std::string::npos) {
            if (receive_some() <= 0) {
                return false;
            }
        }
        return true;
    }

    // Reads until the peer closes (true) or an error or the wait ends it (false). What
    // arrived is counted, not kept.
    bool drain_to_close(std::size_t& received) {
        buffer_.clear();
        for (;;) {
            const int got = receive_some();
            if (got == 0) {
                return true;
            }
            if (got < 0) {
                return WSAGetLastError() == WSAECONNRESET;
            }
            received += static_cast<std::size_t>(got);
            buffer_.clear();
        }
    }

    // One whole response (head and a Content-Length body), taken from the buffer.
    std::optional<HttpResponse> read_response() {
        if (!read_until("\r\n\r\n")) {
            return std::nullopt;
        }
        const std::size_t head_end = buffer_.find("\r\n\r\n");
        const std::string head = buffer_.substr(0, head_end);
        HttpResponse response;
        std::size_t line_end = head.find("\r\n");
        const std::string status_line = head.substr(0, line_end);
        if (status_line.size() < 12 || !status_line.starts_with("HTTP/1.1 ")) {
            return std::nullopt;
        }
        response.status = std::stoi(status_line.substr(9, 3));
        std::size_t length = 0;
        while (line_end != std::string::npos && line_end < head.size()) {
            const std::size_t start = line_end + 2;
            line_end = head.find("\r\n", start);
            const std::string line = head.substr(start, line_end - start);
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos) {
                continue;
            }
            std::string name = line.substr(0, colon);
            for (char& c : name) {
                c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            }
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') {
                value.erase(0, 1);
            }
            if (name == "content-length") {
                length = std::stoul(value);
            }
            response.headers.emplace_back(std::move(name), std::move(value));
        }
        buffer_.erase(0, head_end + 4);
        while (buffer_.size() < length) {
            if (receive_some() <= 0) {
                return std::nullopt;
            }
        }
        response.body = buffer_.substr(0, length);
        buffer_.erase(0, length);
        return response;
    }

    // Whether the peer has closed the connection (after what it sent was read).
    bool closed_by_peer() {
        for (;;) {
            const int got = receive_some();
            if (got == 0) {
                return true;
            }
            if (got < 0) {
                return WSAGetLastError() == WSAECONNRESET;
            }
        }
    }

    [[nodiscard]] std::string& buffer() noexcept { return buffer_; }

private:
    SOCKET socket_ = INVALID_SOCKET;
    std::string buffer_;
};

} // namespace kestrin::win32::test
