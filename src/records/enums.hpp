#pragma once
// The two small enumerations that travel between the page, the settings file and the engine:
// what to do with a destination file that exists, and whether a transfer copies or moves.
// Names are compared and written exactly (whole, byte for byte, case-sensitive).
#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrin {

enum class Conflict : std::uint8_t {
    ask = 0,
    overwrite = 1,
    skip = 2,
    rename = 3,
    newer = 4,
};

enum class Op : std::uint8_t {
    copy = 0,
    move = 1,
};

[[nodiscard]] constexpr std::string_view conflict_name(Conflict c) noexcept {
    switch (c) {
    case Conflict::ask:
        return "ask";
    case Conflict::overwrite:
        return "overwrite";
    case Conflict::skip:
        return "skip";
    case Conflict::rename:
        return "rename";
    case Conflict::newer:
        return "newer";
    }
    return "ask";
}

[[nodiscard]] constexpr std::string_view op_name(Op op) noexcept {
    return op == Op::move ? "move" : "copy";
}

// The accepted names in table order (used for the unknown-name message as well).
inline constexpr std::string_view CONFLICT_NAMES[] = {"ask", "overwrite", "skip", "rename",
                                                      "newer"};
inline constexpr std::string_view OP_NAMES[] = {"copy", "move"};

[[nodiscard]] constexpr std::optional<Conflict> parse_conflict(std::string_view name) noexcept {
    for (std::uint8_t i = 0; i < 5; ++i) {
        if (CONFLICT_NAMES[i] == name) {
            return static_cast<Conflict>(i);
        }
    }
    return std::nullopt;
}

[[nodiscard]] constexpr std::optional<Op> parse_op(std::string_view name) noexcept {
    if (name == "copy") {
        return Op::copy;
    }
    if (name == "move") {
        return Op::move;
    }
    return std::nullopt;
}

} // namespace kestrin
