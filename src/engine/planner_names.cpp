/*
 * Builds the names the planner gives. split_name keeps a folder, "..", a name without a dot or one
 * starting with its only dot (".gitignore") whole as stem; otherwise the extension starts at the
 * last dot. copy_name and numbered_name put " - Copy", " - Copy (n)" or " (n)" between stem and
 * extension. free_numbered_folder tries "name (2)", "name (3)" and so on until taken answers
 * false, and numbering_base removes a trailing " (n)".
 */
#include "engine/planner_names.hpp"

#include "engine/job_paths.hpp"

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

std::string free_numbered_folder(std::string_view folder, std::string_view name,
                                 const std::function<bool(const std::string&)>& taken) {
    for (unsigned long long n = 2;; ++n) {
        std::string candidate =
            join_path(folder, std::string(name) + " (" + std::to_string(n) + ")");
        if (!taken(candidate)) {
            return candidate;
        }
    }
}

std::string numbering_base(std::string_view name) {
    auto [stem, ext] = split_name(name, false);
    // " (" then at least one digit then ")" at the end of the stem.
    if (stem.size() < 4 || stem.back() != ')') {
        return std::string(name);
    }
    std::size_t open = stem.size() - 1;
    while (open > 0 && stem[open - 1] >= '0' && stem[open - 1] <= '9') {
        --open;
    }
    // For "x (12).txt" the stem "x (12)" has open stop at 3, with "(" and a space before it,
    // giving "x.txt"; a stem under 4 characters or with no digits stays unchanged.
    if (open == stem.size() - 1 || open < 3 || stem[open - 1] != '(' || stem[open - 2] != ' ') {
        return std::string(name);
    }
    return stem.substr(0, open - 2) + ext;
}

} // namespace kestrin
