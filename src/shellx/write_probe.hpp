#pragma once
// Whether the current user may create files in a folder, found by creating and deleting a
// hidden probe file ".kestrin-copier-{process id}.tmp" in it.
#include <string_view>

namespace kestrin::win32 {

// False only when creating the probe file is refused as access denied. Every other failure
// (the probe name exists already, the folder is missing, a sharing violation, a
// write-protected medium) answers true and is left to the transfer itself to report.
[[nodiscard]] bool can_write_folder(std::string_view folder);

} // namespace kestrin::win32
