#pragma once
// Component rules of the paths a job works on. Both '\' and '/' separate components. The root
// of a path ("C:", "C:\", "\\server\share\", "\\?\C:\", "\\?\UNC\server\share\", "\\.\device\",
// "\") is not a component; "." components are ignored.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrin {

// The root part of a path as written (possibly empty for a relative path).
[[nodiscard]] std::string_view path_root(std::string_view path);

// The last component, or none when the path has none (a root, an empty path, or a path that
// ends in "..").
[[nodiscard]] std::optional<std::string_view> last_component(std::string_view path);

// The path without its last component, or none when there is no last component to drop.
// The parent of a top-level item is its root ("C:\a" -> "C:\"); of a relative single name
// ("a") it is the empty text.
[[nodiscard]] std::optional<std::string> parent_path(std::string_view path);

// `folder` joined with `name`: one '\' between them unless `folder` is empty or already ends in
// a separator.
[[nodiscard]] std::string join_path(std::string_view folder, std::string_view name);

// The number of components after the root.
[[nodiscard]] std::size_t path_depth(std::string_view path);

// The absolute, canonical form of a path: '/' becomes '\', empty and "." components go, ".."
// drops the component before it (never the root), and no separator trails except the one of a
// root ("C:\"). The extended-length prefixes of drive and share paths are dropped ("\\?\C:\x" ->
// "C:\x", "\\?\UNC\s\h\x" -> "\\s\h\x"); device paths ("\\.\...") stay as they are. Relative,
// drive-relative ("C:x") and rooted ("\x") paths are taken against `cwd`, itself an absolute
// path; with an empty `cwd` they are only cleaned up.
[[nodiscard]] std::string canonical_path(std::string_view path, std::string_view cwd);

} // namespace kestrin
