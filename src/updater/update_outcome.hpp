#pragma once
// The updater's answers: a value or the text of what went wrong. The text is written for the
// user (it ends up in the update line's tooltip unchanged), so every failure carries its own.
#include <optional>
#include <string>
#include <utility>

namespace kestrin {

template <class T> struct [[nodiscard]] Outcome {
    std::optional<T> value; // set on success
    std::string error;      // the failure's text otherwise

    [[nodiscard]] bool ok() const noexcept { return value.has_value(); }
    explicit operator bool() const noexcept { return ok(); }

    [[nodiscard]] static Outcome success(T v) { return Outcome{std::move(v), {}}; }
    [[nodiscard]] static Outcome failure(std::string text) {
        return Outcome{std::nullopt, std::move(text)};
    }
};

} // namespace kestrin
