#pragma once
// The user's whole configuration. Field order is the order of the keys in the file and in
// command replies.
#include <cstdint>
#include <string>
#include <vector>

#include "records/enums.hpp"

namespace kestrin {

struct Settings {
    bool takeover = true;
    bool context_menu = true;
    bool autostart = true;
    Conflict conflict = Conflict::ask;
    bool verify = false;
    bool queue_same_drive = true;
    bool auto_close = true;
    bool sound = true;
    std::uint32_t threads = 0; // 0 = automatic
    std::vector<std::string> recent;
    std::string last_version;

    friend bool operator==(const Settings&, const Settings&) = default;
};

} // namespace kestrin
