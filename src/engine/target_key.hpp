#pragma once
// The form in which the planner compares the targets it gives out.
#include <string>
#include <string_view>
#include <unordered_set>

namespace kestrin {

// normalize_path, then every UTF-16 unit upper-cased one to one, as NTFS compares names. Two
// paths that the volume takes for one name always share a key, also where lower-casing alone
// keeps them apart ("µ" and "μ", "ſ" and "s", "ı" and "i"); the few that the volume keeps apart
// but this key joins (the Kelvin sign and "k") only cost a numbered name.
[[nodiscard]] std::string target_key(std::string_view path);

// Targets given out, files and folders apart, in comparison form (target_key).
class PlanTargets {
public:
    void add_file(std::string_view path);
    void add_folder(std::string_view path);
    [[nodiscard]] bool has_file(std::string_view path) const;
    [[nodiscard]] bool has_folder(std::string_view path) const;
    [[nodiscard]] bool has(std::string_view path) const {
        return has_file(path) || has_folder(path);
    }

private:
    std::unordered_set<std::string> files_;
    std::unordered_set<std::string> folders_;
};

} // namespace kestrin
