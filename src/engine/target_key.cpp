#include "engine/target_key.hpp"

#include "util/path.hpp"
#include "util/unicode_case.hpp"

namespace kestrin {

std::string target_key(std::string_view path) {
    return to_upper_units(normalize_path(path));
}

} // namespace kestrin
