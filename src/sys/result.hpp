#pragma once
// The value a seam call answers: a Windows error code (0 = success) and, on success, a value.
#include <cstdint>
#include <utility>

namespace kestrin {

template <typename T> struct [[nodiscard]] SysResult {
    std::uint32_t error = 0; // 0 on success, else the Windows error code of the failure
    T value{};               // meaningful only on success

    [[nodiscard]] bool ok() const noexcept { return error == 0; }
    explicit operator bool() const noexcept { return ok(); }

    [[nodiscard]] static SysResult success(T v) { return SysResult{0, std::move(v)}; }
    [[nodiscard]] static SysResult failure(std::uint32_t code) { return SysResult{code, T{}}; }
};

} // namespace kestrin
