#include "engine/planner_names.hpp"

namespace kestrin {

std::pair<std::string, std::string> split_name(std::string_view name, bool is_folder) {
    if (is_folder || name == "..") {
        return {std::string(name), {}};
    }
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return {std::string(name), {}};
    }
    return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

std::string copy_name(std::string_view name, bool is_folder, unsigned long long n) {
    auto [stem, ext] = split_name(name, is_folder);
    if (n <= 1) {
        return stem + " - Copy" + ext;
    }
    return stem + " - Copy (" + std::to_string(n) + ")" + ext;
}

std::string numbered_name(std::string_view name, unsigned long long n) {
    auto [stem, ext] = split_name(name, false);
    return stem + " (" + std::to_string(n) + ")" + ext;
}

} // namespace kestrin
