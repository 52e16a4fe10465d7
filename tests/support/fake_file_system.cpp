// The in-memory file system of the tests.
#include "fake_file_system.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>
#include <utility>

#include "ntfs_case.hpp"
#include "upper_ascii.hpp"

namespace kestrin::test {

namespace {

// The code for a chain of links that resolve() gives up on after following 32 of them in a row.
constexpr std::uint32_t cant_resolve_filename = 1921; // too many links
// set_attributes applies only these bits of a caller's value, and copy_file carries only these
// bits from a source to its target. The directory and reparse bits are always kept as the node
// already has them.
constexpr std::uint32_t settable_attributes = 0x1 | 0x2 | 0x4 | 0x20 | 0x100 | 0x1000 | 0x2000;
// The starting value of State::now. Every entry made before set_now is called is stamped with it.
constexpr std::uint64_t default_now = 133'000'000'000'000'000ull; // a FILETIME in 2022
// The longest plain (not "\\?\") path the system takes, in UTF-16 units: MAX_PATH less the
// terminating NUL; a folder to be created must leave room for an 8.3 name (MAX_PATH - 12).
constexpr std::size_t plain_path_limit = 259;
// create_folder passes this limit to locate in place of plain_path_limit. Verbatim paths skip both
// limits.
constexpr std::size_t plain_folder_limit = 247;

// Folds case with upper_ascii on both sides. It is used for the "UNC\" prefix and for matching a
// drive against the current folder.
bool starts_with_ci(std::string_view text, std::string_view head) {
    return text.size() >= head.size() &&
           upper_ascii(text.substr(0, head.size())) == upper_ascii(head);
}

// Every separator ends a component, so leading, doubled and trailing separators give empty
// strings. For example, "a\\b\" gives {"a", "", "b", ""} and empty text gives {""}. Each caller
// decides what an empty component means.
std::vector<std::string> split(std::string_view text, bool slash_too) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : text) {
        if (c == '\\' || (slash_too && c == '/')) {
            parts.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    parts.push_back(std::move(current));
    return parts;
}

// A path taken apart: its volume root and its components.
struct Canon {
    std::string root;               // "C:" or "\\srv\share" as written
    std::vector<std::string> parts; // components, as written

    // Builds the map key from ntfs_upper of the root and of each part, joined with backslashes.
    // Two spellings that ntfs_upper maps alike therefore share one entry. The root alone keys as,
    // for example, ntfs_upper("C:"), with no trailing backslash.
    [[nodiscard]] std::string key() const {
        std::string k = ntfs_upper(root);
        for (const auto& p : parts) {
            k += '\\';
            k += ntfs_upper(p);
        }
        return k;
    }
    [[nodiscard]] std::string root_key() const { return ntfs_upper(root); }
    // Keeps the case as written. A bare root gets a trailing backslash ("C:" gives "C:\"); any
    // other path gets none. locate measures this text against the length limit.
    [[nodiscard]] std::string display() const {
        std::string d = root;
        for (const auto& p : parts) {
            d += '\\';
            d += p;
        }
        if (parts.empty()) {
            d += '\\';
        }
        return d;
    }
    // The parent of a bare root is the root itself.
    [[nodiscard]] Canon parent() const {
        Canon p = *this;
        if (!p.parts.empty()) {
            p.parts.pop_back();
        }
        return p;
    }
};

// One entry of the tree, stored under its Canon key. `name` keeps the spelling the entry was
// created or renamed with, and listings report that spelling.
struct Node {
    std::string name;
    bool folder = false;
    std::uint32_t attributes = 0; // the directory and reparse bits included
    std::uint64_t creation = 0;
    std::uint64_t last_write = 0;
    // The reparse tag. stat, list_folder and find_entry report it only while link_target is set,
    // and report 0 otherwise.
    std::uint32_t tag = 0;
    std::string link_target; // set for links
    // Ignored while `generated` is set. expand, FakeReader and copy_file all read from the seed
    // instead.
    std::string data;
    // The content is described by a seed and a size, so large files cost no memory. Bytes come
    // from generated_bytes on demand.
    std::optional<Generated> generated;

    // A link is marked by a non-empty target, not by the reparse attribute. Setting that bit with
    // put_attributes does not make an entry a link.
    [[nodiscard]] bool is_link() const { return !link_target.empty(); }
    // Folders always report 0. Generated files report their declared size, not data.size().
    [[nodiscard]] std::uint64_t size() const {
        if (folder) {
            return 0;
        }
        return generated ? generated->size : data.size();
    }
    // An entry whose attributes are all clear is reported with the normal bit, so callers never
    // see 0.
    [[nodiscard]] std::uint32_t reported_attributes() const {
        return attributes == 0 ? file_attr::normal : attributes;
    }
};

// A scripted failure for calls whose op and key match. `nth` picks which matching call fails, and
// `seen` counts the matching calls so far.
struct Fault {
    FsOp op{};
    std::string key;
    std::uint32_t code = 0;
    std::uint32_t nth = 0;
    std::uint32_t seen = 0;

    // Counts one call; answers whether this one is hit.
    bool hit() {
        // `seen` grows on every matching call, even past the one that fires. With nth 2, the first
        // call gives seen 1 (miss), the second gives seen 2 (hit), and the third gives seen 3
        // (miss). With nth 0, every call is hit.
        ++seen;
        return nth == 0 || seen == nth;
    }
};

struct ListingCut {
    Fault fault;
    // How many entries list_folder keeps when the cut applies. A listing already this short keeps
    // all its entries but is still marked as cut short.
    std::size_t after = 0;
};

struct CopyBreak {
    Fault fault;
    // Chunk 0 fails before the first progress report and before any byte is written. Chunk k (k ≥
    // 1) fails just before chunk k is written. `left` says whether the partial target stays or is
    // removed.
    std::uint64_t chunk = 0;
    LeftTarget left = LeftTarget::partial;
};

// Only the "\\?\" form counts. The "\\.\" form is refused by canon and passed through by
// full_path.
bool is_verbatim(std::string_view path) {
    return path.substr(0, 4) == "\\\\?\\";
}

// Builds a generated file's whole content in one buffer, starting from offset 0. Stored data is
// returned as it is.
std::string expand(const Node& node) {
    if (!node.generated) {
        return node.data;
    }
    std::string out(static_cast<std::size_t>(node.generated->size), '\0');
    generated_bytes(node.generated->seed, 0, reinterpret_cast<unsigned char*>(out.data()),
                    out.size());
    return out;
}

} // namespace

namespace {

// Eight bytes of generated content at once: those of block `block` (bytes 8 x block onwards),
// lowest byte first. Reading large generated files costs one hash per eight bytes.
std::uint64_t generated_block(std::uint32_t seed, std::uint64_t block) noexcept {
    // Mixes block and seed into one 64-bit value with multiplications and xor-shifts. The result
    // depends only on its two inputs, so any range of a generated file can be recreated at any
    // time without being stored.
    std::uint64_t x = block * 0x9E3779B97F4A7C15ull + seed * 0xD1B54A32D192ED03ull + 1;
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 32;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return x;
}

} // namespace

// For example, index 13 takes block 1 shifted right by 40 bits, that is, byte 5 of block 1.
std::uint8_t generated_byte(std::uint32_t seed, std::uint64_t index) noexcept {
    return static_cast<std::uint8_t>(generated_block(seed, index / 8) >> (8 * (index % 8)));
}

// The head bytes are produced one at a time until the offset reaches a multiple of 8. Whole blocks
// are then copied eight bytes at a time, and the tail is produced byte by byte. For example,
// offset 5 and count 20 give 3 head bytes (offsets 5–7), blocks 1 and 2 (offsets 8–23), and 1 tail
// byte (offset 24).
void generated_bytes(std::uint32_t seed, std::uint64_t offset, unsigned char* out,
                     std::size_t count) noexcept {
    std::size_t i = 0;
    while (i < count && (offset + i) % 8 != 0) {
        out[i] = generated_byte(seed, offset + i);
        ++i;
    }
    // The memcpy puts a block's lowest byte first only on a little-endian machine, which matches
    // the shifts in generated_byte.
    static_assert(std::endian::native == std::endian::little, "a block's lowest byte first");
    for (std::uint64_t block = (offset + i) / 8; i + 8 <= count; i += 8, ++block) {
        const std::uint64_t x = generated_block(seed, block);
        std::memcpy(out + i, &x, 8);
    }
    for (; i < count; ++i) {
        out[i] = generated_byte(seed, offset + i);
    }
}

// Everything the fake knows, guarded by `mutex`. Members named as lookups assume the caller
// already holds the lock. The interceptor, chunk hooks and progress callbacks run without the
// lock, so they may call back into the fake.
struct FakeFileSystem::State {
    // Mutable so that the const FileSystem methods can lock it. It is a plain std::mutex, so
    // nothing may lock it twice on one thread.
    mutable std::mutex mutex;
    std::map<std::string, Node> nodes; // key: Canon::key()
    // Short names: the key of folder\SHORT -> the key of the entry it names (same folder).
    std::map<std::string, std::string> short_names;
    // set_current_folder stores the folder without a trailing backslash, while the default keeps
    // one. canon drops the empty component this produces, so both forms give the same paths.
    std::string current = "C:\\";
    std::uint64_t now = default_now;
    // Bytes per copy chunk unless chunk_for has an entry for the copy's source. The setters never
    // store 0, so the copy loop always advances.
    std::uint64_t chunk = 64 * 1024;
    std::map<std::string, std::uint64_t> chunk_for; // per source (fault key)
    // Checked by enter on every call. listing_cuts and copy_breaks are checked by list_folder and
    // copy_file instead.
    std::vector<Fault> faults;
    std::vector<ListingCut> listing_cuts;
    std::vector<CopyBreak> copy_breaks;
    // Consulted after the scripted faults. A code other than 0 fails the call before the call does
    // anything.
    Interceptor interceptor;
    // Source key, then chunk index, then the hooks to run when that chunk has been reported.
    std::map<std::string, std::map<std::uint64_t, std::vector<ChunkHook>>> chunk_hooks;
    std::vector<ChunkHook> every_chunk;
    // Each call is appended here before it runs; note_result fills in its result afterwards.
    std::vector<FsCall> log;
    std::uint64_t log_base = 0; // calls dropped from the front of the log by clear_calls
    std::uint32_t fired = 0;    // calls the scripted faults acted on

    // ---- paths

    // Takes a path apart; `error` gets invalid_name or path_not_found when it cannot.
    std::optional<Canon> canon(std::string_view path, std::uint32_t& error) const {
        // An empty path fails as path_not_found, not as invalid_name.
        if (path.empty()) {
            error = win_error::path_not_found;
            return std::nullopt;
        }
        if (path.find('\0') != std::string_view::npos) {
            error = win_error::invalid_name; // refused, as the Win32 backend does
            return std::nullopt;
        }
        // The device namespace ("\\.\") is refused outright.
        if (path.substr(0, 4) == "\\\\.\\") {
            error = win_error::invalid_name;
            return std::nullopt;
        }
        // A verbatim path is taken as written. It ignores the current folder, keeps '/' as an
        // ordinary character, and does no "." or ".." folding; all three are refused below.
        if (path.substr(0, 4) == "\\\\?\\") {
            std::string_view rest = path.substr(4);
            Canon c;
            std::vector<std::string> parts;
            // "\\?\UNC\srv\share\x" gives the root "\\srv\share". Both the server and the share
            // must be non-empty.
            if (starts_with_ci(rest, "UNC\\")) {
                parts = split(rest.substr(4), false);
                if (parts.size() < 2 || parts[0].empty() || parts[1].empty()) {
                    error = win_error::invalid_name;
                    return std::nullopt;
                }
                c.root = "\\\\" + parts[0] + "\\" + parts[1];
                parts.erase(parts.begin(), parts.begin() + 2);
            } else if (rest.size() >= 3 && rest[1] == ':' && rest[2] == '\\') {
                c.root = std::string(rest.substr(0, 2));
                parts = split(rest.substr(3), false);
            } else {
                error = win_error::invalid_name;
                return std::nullopt;
            }
            for (std::size_t i = 0; i < parts.size(); ++i) {
                const std::string& p = parts[i];
                if (p.empty()) {
                    // Only the last component may be empty. "\\?\C:\a\" is accepted, while
                    // "\\?\C:\a\\b" is refused.
                    if (i + 1 == parts.size()) {
                        continue; // a trailing separator
                    }
                    error = win_error::invalid_name;
                    return std::nullopt;
                }
                if (p == "." || p == ".." || p.find('/') != std::string::npos) {
                    error = win_error::invalid_name;
                    return std::nullopt;
                }
                c.parts.push_back(p);
            }
            return c;
        }
        // A plain path: '/' counts as '\', the path is made absolute against `current`, and then
        // "." and ".." are folded.
        std::string text(path);
        std::replace(text.begin(), text.end(), '/', '\\');
        std::string absolute;
        if (text.size() >= 2 && text[0] == '\\' && text[1] == '\\') {
            absolute = text;
        } else if (text.size() >= 2 && text[1] == ':') {
            if (text.size() >= 3 && text[2] == '\\') {
                absolute = text;
            } else if (starts_with_ci(current, text.substr(0, 2))) {
                absolute = current + "\\" + text.substr(2);
            } else {
                absolute = text.substr(0, 2) + "\\" + text.substr(2);
            }
        } else if (!text.empty() && text[0] == '\\') {
            absolute = current.substr(0, 2) + text;
        } else {
            absolute = current + "\\" + text;
        }
        Canon c;
        std::vector<std::string> parts;
        // A plain UNC path needs a server and a share, just like the verbatim one.
        if (absolute.size() >= 2 && absolute[0] == '\\' && absolute[1] == '\\') {
            parts = split(std::string_view(absolute).substr(2), false);
            if (parts.size() < 2 || parts[0].empty() || parts[1].empty()) {
                error = win_error::invalid_name;
                return std::nullopt;
            }
            c.root = "\\\\" + parts[0] + "\\" + parts[1];
            parts.erase(parts.begin(), parts.begin() + 2);
        } else {
            c.root = absolute.substr(0, 2);
            parts = split(std::string_view(absolute).substr(2), false);
        }
        // Empty and "." components are dropped. ".." never climbs above the root, so
        // "C:\a\..\..\b" gives C:\b.
        for (const auto& p : parts) {
            if (p.empty() || p == ".") {
                continue;
            }
            if (p == "..") {
                if (!c.parts.empty()) {
                    c.parts.pop_back();
                }
                continue;
            }
            c.parts.push_back(p);
        }
        return c;
    }

    // The key used for faults and hooks: the canonical key, or the text itself.
    std::string fault_key(std::string_view path) const {
        std::uint32_t error = 0;
        if (auto c = canon(path, error)) {
            return c->key();
        }
        return ntfs_upper(path);
    }

    Node* find(const std::string& key) {
        auto it = nodes.find(key);
        return it == nodes.end() ? nullptr : &it->second;
    }
    const Node* find(const std::string& key) const {
        auto it = nodes.find(key);
        return it == nodes.end() ? nullptr : &it->second;
    }

    // Follows links in the folders of the path, and in its last component when asked.
    std::optional<Canon> resolve(const Canon& c, bool follow_last, std::uint32_t& error,
                                 int depth = 0) const {
        Canon cur;
        cur.root = c.root;
        for (std::size_t i = 0; i < c.parts.size(); ++i) {
            cur.parts.push_back(c.parts[i]);
            const Node* node = find(cur.key());
            if (node == nullptr) {
                // A short name stands for the entry it names.
                const auto alias = short_names.find(cur.key());
                if (alias != short_names.end()) {
                    node = find(alias->second);
                    if (node != nullptr) {
                        cur.parts.back() = node->name;
                    }
                }
            }
            // At the first missing component, the rest of the path is appended unchanged, and the
            // result names nothing. lookup then reports missing_error. A file met in the middle
            // also ends here, at its next component, with path_not_found, because its parent is
            // not a folder.
            if (node == nullptr) {
                for (std::size_t j = i + 1; j < c.parts.size(); ++j) {
                    cur.parts.push_back(c.parts[j]);
                }
                return cur;
            }
            const bool last = i + 1 == c.parts.size();
            if (node->is_link() && (!last || follow_last)) {
                // depth counts the links followed one inside another, so a cycle stops after 32
                // links instead of recursing forever.
                if (depth >= 32) {
                    error = cant_resolve_filename;
                    return std::nullopt;
                }
                // The target text is parsed by canon again on every access. A relative target is
                // therefore read against the current folder, not against the link's own folder.
                auto target = canon(node->link_target, error);
                if (!target) {
                    return std::nullopt;
                }
                auto resolved = resolve(*target, true, error, depth + 1);
                if (!resolved) {
                    return std::nullopt;
                }
                // Continues from the target's resolved path. The remaining components of c are
                // appended after it on the next passes.
                cur = *resolved;
            }
        }
        return cur;
    }

    // Canonical and resolved in one step. A plain path must be at most `limit` UTF-16 units
    // long once made absolute.
    std::optional<Canon> locate(std::string_view path, bool follow_last, std::uint32_t& error,
                                std::size_t limit = plain_path_limit) const {
        auto c = canon(path, error);
        if (!c) {
            return std::nullopt;
        }
        // The check measures the display form in UTF-16 units, before any link is followed. A
        // verbatim path is never limited.
        if (!is_verbatim(path) && utf16_length(c->display()) > limit) {
            error = win_error::filename_exced_range;
            return std::nullopt;
        }
        return resolve(*c, follow_last, error);
    }

    // The error for a path that names nothing: file_not_found when its folder exists.
    std::uint32_t missing_error(const Canon& c) const {
        if (c.parts.empty()) {
            return win_error::path_not_found;
        }
        const Node* parent = find(c.parent().key());
        return parent != nullptr && parent->folder ? win_error::file_not_found
                                                   : win_error::path_not_found;
    }

    // The entry a path names, with its resolved canonical form; when there is none, `error`
    // gets why (the path's own fault, or missing_error).
    struct Found {
        Canon where;
        Node* node;
    };
    // Any error from parsing, the length limit or link resolution comes back as it is. A resolved
    // path that names nothing gets missing_error.
    std::optional<Found> lookup(std::string_view path, bool follow_last, std::uint32_t& error) {
        auto c = locate(path, follow_last, error);
        if (!c) {
            return std::nullopt;
        }
        Node* node = find(c->key());
        if (node == nullptr) {
            error = missing_error(*c);
            return std::nullopt;
        }
        return Found{std::move(*c), node};
    }

    // A bare root has no parent and so gives false. A folder link also gives false, so nothing can
    // be created directly under one of its keys.
    bool parent_is_folder(const Canon& c) const {
        if (c.parts.empty()) {
            return false;
        }
        const Node* parent = find(c.parent().key());
        return parent != nullptr && parent->folder && !parent->is_link();
    }

    // Any key below `key` starts with key + "\", and lower_bound finds the first one in key order.
    // A sibling such as "C:\A B" sorts before "C:\A\" (a space is below '\'), so it is skipped.
    bool has_children(const std::string& key) const {
        auto lb = nodes.lower_bound(key + "\\");
        return lb != nodes.end() && lb->first.compare(0, key.size() + 1, key + "\\") == 0;
    }

    // Keys of the entries directly inside a folder, in key order.
    std::vector<std::string> child_keys(const std::string& key) const {
        std::vector<std::string> out;
        const std::string prefix = key + "\\";
        for (auto it = nodes.lower_bound(prefix);
             it != nodes.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
            // A key with another backslash after the prefix lies deeper down and is skipped.
            // Deeper entries are still scanned, so the cost grows with the whole subtree.
            if (it->first.find('\\', prefix.size()) == std::string::npos) {
                out.push_back(it->first);
            }
        }
        return out;
    }

    // Removes the entry and every key below it. Short-name aliases pointing into the tree are left
    // in place.
    void erase_tree(const std::string& key) {
        nodes.erase(key);
        const std::string prefix = key + "\\";
        auto it = nodes.lower_bound(prefix);
        while (it != nodes.end() && it->first.compare(0, prefix.size(), prefix) == 0) {
            it = nodes.erase(it);
        }
    }

    // Makes every folder down to `c` (the test builders' way; no faults).
    void make_folders(const Canon& c) {
        Canon cur;
        cur.root = c.root;
        if (find(cur.key()) == nullptr) {
            Node root;
            root.name = c.root;
            root.folder = true;
            root.attributes = file_attr::directory;
            root.creation = root.last_write = now;
            nodes[cur.key()] = root;
        }
        for (const auto& p : c.parts) {
            cur.parts.push_back(p);
            Node* node = find(cur.key());
            if (node == nullptr || !node->folder) {
                Node folder;
                folder.name = p;
                folder.folder = true;
                folder.attributes = file_attr::directory;
                folder.creation = folder.last_write = now;
                nodes[cur.key()] = folder;
            }
        }
    }

    // Never fails. Text that canon refuses becomes a root equal to the text itself with no parts,
    // so builders and lookers just find nothing there.
    Canon must_canon(std::string_view path) const {
        std::uint32_t error = 0;
        auto c = canon(path, error);
        if (!c) {
            return Canon{std::string(path), {}};
        }
        return *c;
    }

    // The entry at a path as written (no links followed; the test builders' and lookers' way).
    Node* node_at(std::string_view path) { return find(must_canon(path).key()); }
    const Node* node_at(std::string_view path) const { return find(must_canon(path).key()); }

    // Records the call and applies the scripted faults; answers the fault's code or 0, and in
    // `seq` the call's place in the log (counted across clear_calls).
    std::uint32_t enter(const FsCall& call, std::uint64_t& seq) {
        seq = log_base + log.size();
        log.push_back(call);
        std::uint32_t code = 0;
        std::vector<std::string> keys{fault_key(call.path)};
        if (!call.path2.empty()) {
            keys.push_back(fault_key(call.path2));
        }
        for (auto& fault : faults) {
            if (fault.op != call.op) {
                continue;
            }
            for (const auto& key : keys) {
                if (fault.key != key) {
                    continue;
                }
                if (fault.hit() && code == 0) {
                    code = fault.code;
                }
            }
        }
        // `fired` counts calls that failed, not faults that hit, so two faults hitting one call
        // add 1.
        if (code != 0) {
            ++fired;
        }
        return code;
    }

    // Notes in the log how call `seq` ended (unless the log was cleared since).
    void note_result(std::uint64_t seq, std::uint32_t code) {
        std::lock_guard lock(mutex);
        if (seq >= log_base && seq - log_base < log.size()) {
            log[seq - log_base].result = code;
        }
    }
};

namespace {

// Logs the call, applies the scripted faults and then the interceptor (without the lock).
// Answers the fault's code or 0; `seq` gets the call's place in the log.
std::uint32_t begin_call(FakeFileSystem::State& s, const FsCall& call, std::uint64_t& seq) {
    FakeFileSystem::Interceptor interceptor;
    {
        std::lock_guard lock(s.mutex);
        if (const std::uint32_t code = s.enter(call, seq); code != 0) {
            return code;
        }
        interceptor = s.interceptor;
    }
    if (interceptor) {
        if (auto code = interceptor(call); code && *code != 0) {
            return *code;
        }
    }
    return 0;
}

// Lets logged_call take the error code from both plain codes and SysResult values.
std::uint32_t code_of(std::uint32_t code) {
    return code;
}
template <typename T> std::uint32_t code_of(const SysResult<T>& r) {
    return r.error;
}

// Builds the failed form of either result type from a fault's code.
template <typename R> R failure_of(std::uint32_t code) {
    if constexpr (std::is_same_v<R, std::uint32_t>) {
        return code;
    } else {
        return R::failure(code);
    }
}

// One call of the file system: logged, failed by a fault if one applies, else `body` does it;
// the log then notes how it ended.
template <typename R, typename Body>
R logged_call(FakeFileSystem::State& s, FsCall call, Body body) {
    // The body locks the mutex on its own. Between the fault check and the body, another thread
    // may change the tree.
    std::uint64_t seq = 0;
    const std::uint32_t fault = begin_call(s, call, seq);
    // The body runs only when no fault or interceptor code applies, so a faulted call changes
    // nothing.
    R result = fault != 0 ? failure_of<R>(fault) : body();
    // Every call is logged with its outcome, 0 for success, whether or not it was faulted.
    s.note_result(seq, code_of(result));
    return result;
}

// The reader that open_read returns. Its content is fixed when it is opened, so later writes to
// the file do not change what it reads.
class FakeReader final : public FileReader {
public:
    // Keeps a reference to the fake's state. The reader must not outlive the FakeFileSystem that
    // made it.
    FakeReader(FakeFileSystem::State& state, std::string path, std::string data,
               std::optional<Generated> generated)
        : state_(state), path_(std::move(path)), data_(std::move(data)), generated_(generated) {}

    // Never logged and never fails; the length comes from the snapshot.
    SysResult<std::uint64_t> size() override { return SysResult<std::uint64_t>::success(length()); }

    // Each read is logged as FsOp::read under the path given to open_read, so fail(FsOp::read,
    // ...) can fail single reads. A failed read does not move the offset.
    SysResult<std::size_t> read(void* buffer, std::size_t count) override {
        using R = SysResult<std::size_t>;
        return logged_call<R>(state_, FsCall{FsOp::read, path_, {}, 0},
                              [&]() -> R { return R::success(fill(buffer, count)); });
    }

private:
    // Copies the next bytes of the file to `buffer`; answers how many.
    std::size_t fill(void* buffer, std::size_t count) {
        // At most the bytes left: with length 10, offset 8 and count 5, two bytes are read. At the
        // end, 0 is returned.
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, length() - offset_));
        auto* out = static_cast<unsigned char*>(buffer);
        if (generated_) {
            generated_bytes(generated_->seed, offset_, out, n);
        } else if (n > 0) {
            std::memcpy(out, data_.data() + offset_, n);
        }
        offset_ += n;
        return n;
    }

    [[nodiscard]] std::uint64_t length() const {
        return generated_ ? generated_->size : data_.size();
    }

    FakeFileSystem::State& state_;
    std::string path_;
    std::string data_;
    std::optional<Generated> generated_;
    std::uint64_t offset_ = 0;
};

} // namespace

// Only C: exists at first. Other drives and UNC roots appear only when a builder makes folders on
// them.
FakeFileSystem::FakeFileSystem() : state_(std::make_unique<State>()) {
    state_->make_folders(Canon{"C:", {}});
}

FakeFileSystem::~FakeFileSystem() = default;

// ---- building

void FakeFileSystem::add_folder(std::string_view path, std::uint32_t attributes) {
    std::lock_guard lock(state_->mutex);
    const Canon c = state_->must_canon(path);
    state_->make_folders(c);
    // A bare root keeps its attributes. Any other folder gets the directory bit plus the given
    // bits, even if it already existed.
    if (!c.parts.empty()) {
        state_->find(c.key())->attributes = file_attr::directory | attributes;
    }
}

void FakeFileSystem::add_file(std::string_view path, std::string_view content,
                              std::optional<std::uint32_t> attributes) {
    std::lock_guard lock(state_->mutex);
    const Canon c = state_->must_canon(path);
    state_->make_folders(c.parent());
    // Whatever was at the path, including a whole folder tree, is removed before the file is
    // stored.
    state_->erase_tree(c.key());
    Node node;
    node.name = c.parts.empty() ? c.root : c.parts.back();
    // Given attributes replace the default archive bit. Attributes of 0 are reported as normal.
    node.attributes = attributes.value_or(file_attr::archive);
    node.creation = node.last_write = state_->now;
    node.data = std::string(content);
    state_->nodes[c.key()] = std::move(node);
}

void FakeFileSystem::add_file(std::string_view path, Generated content,
                              std::optional<std::uint32_t> attributes) {
    // Makes an empty file first and then attaches the generated description under a second lock.
    add_file(path, std::string_view{}, attributes);
    std::lock_guard lock(state_->mutex);
    state_->node_at(path)->generated = content;
}

// The target is stored as text and resolved on each access, so the link may dangle or point at a
// path made later.
void FakeFileSystem::add_folder_link(std::string_view path, std::string_view target,
                                     std::uint32_t tag) {
    std::lock_guard lock(state_->mutex);
    const Canon c = state_->must_canon(path);
    state_->make_folders(c.parent());
    state_->erase_tree(c.key());
    Node node;
    node.name = c.parts.empty() ? c.root : c.parts.back();
    node.folder = true;
    node.attributes = file_attr::directory | file_attr::reparse_point;
    node.tag = tag;
    node.link_target = std::string(target);
    node.creation = node.last_write = state_->now;
    state_->nodes[c.key()] = std::move(node);
}

void FakeFileSystem::add_file_link(std::string_view path, std::string_view target,
                                   std::uint32_t tag) {
    std::lock_guard lock(state_->mutex);
    const Canon c = state_->must_canon(path);
    state_->make_folders(c.parent());
    state_->erase_tree(c.key());
    Node node;
    node.name = c.parts.empty() ? c.root : c.parts.back();
    node.attributes = file_attr::archive | file_attr::reparse_point;
    node.tag = tag;
    node.link_target = std::string(target);
    node.creation = node.last_write = state_->now;
    state_->nodes[c.key()] = std::move(node);
}

// Maps the key of folder\short_name to the key of the named entry. For example, short name
// "PROGRA~1" of "C:\Program Files" makes paths through C:\PROGRA~1 resolve to that folder. Short
// names are not listed.
void FakeFileSystem::add_short_name(std::string_view path, std::string_view short_name) {
    std::lock_guard lock(state_->mutex);
    const Canon c = state_->must_canon(path);
    Canon alias = c.parent();
    alias.parts.emplace_back(short_name);
    state_->short_names[alias.key()] = c.key();
}

// The directory bit always stays as the node has it. Any other bit is taken from the caller,
// without the mask that set_attributes applies.
void FakeFileSystem::put_attributes(std::string_view path, std::uint32_t attributes) {
    std::lock_guard lock(state_->mutex);
    if (Node* node = state_->node_at(path)) {
        node->attributes =
            (attributes & ~file_attr::directory) | (node->attributes & file_attr::directory);
    }
}

// A missing path is ignored. No links are followed, so a link's own times are changed.
void FakeFileSystem::put_times(std::string_view path, std::uint64_t creation,
                               std::uint64_t last_write) {
    std::lock_guard lock(state_->mutex);
    if (Node* node = state_->node_at(path)) {
        node->creation = creation;
        node->last_write = last_write;
    }
}

// Replacing the content drops any generated description. Folders and missing paths are left alone.
void FakeFileSystem::put_content(std::string_view path, std::string_view content) {
    std::lock_guard lock(state_->mutex);
    if (Node* node = state_->node_at(path); node && !node->folder) {
        node->generated.reset();
        node->data = std::string(content);
    }
}

// Removes the entry and everything below it, without following links.
void FakeFileSystem::erase(std::string_view path) {
    std::lock_guard lock(state_->mutex);
    state_->erase_tree(state_->must_canon(path).key());
}

// Used for the creation and last-write times of entries made or written afterwards. Times already
// stored are unchanged.
void FakeFileSystem::set_now(std::uint64_t filetime) {
    std::lock_guard lock(state_->mutex);
    state_->now = filetime;
}

// A chunk size of 0 is stored as 1, so a copy always advances.
void FakeFileSystem::set_chunk_size(std::uint64_t bytes) {
    std::lock_guard lock(state_->mutex);
    state_->chunk = bytes == 0 ? 1 : bytes;
}

// Applies only to copies whose source has this fault key, and overrides the global chunk size.
void FakeFileSystem::set_chunk_size(std::string_view from, std::uint64_t bytes) {
    std::lock_guard lock(state_->mutex);
    state_->chunk_for[state_->fault_key(from)] = bytes == 0 ? 1 : bytes;
}

// The path is stored without a trailing backslash, so canon can add one when joining. "C:\"
// becomes "C:" (size 3), and a UNC root display such as "\\srv\share\" loses its last backslash.
void FakeFileSystem::set_current_folder(std::string_view path) {
    std::lock_guard lock(state_->mutex);
    state_->current = state_->must_canon(path).display();
    if (state_->current.size() > 3 && state_->current.back() == '\\') {
        state_->current.pop_back();
    }
    if (state_->current.size() == 3 && state_->current.back() == '\\') {
        state_->current.pop_back();
    }
}

// ---- looking

bool FakeFileSystem::exists(std::string_view path) const {
    // The looking methods take the path as written. They follow no links or short names, log
    // nothing and never fail by fault.
    std::lock_guard lock(state_->mutex);
    return state_->node_at(path) != nullptr;
}

bool FakeFileSystem::is_folder_at(std::string_view path) const {
    std::lock_guard lock(state_->mutex);
    const Node* node = state_->node_at(path);
    return node != nullptr && node->folder;
}

// A generated file is expanded to its full bytes.
std::optional<std::string> FakeFileSystem::content(std::string_view path) const {
    std::lock_guard lock(state_->mutex);
    const Node* node = state_->node_at(path);
    if (node == nullptr || node->folder) {
        return std::nullopt;
    }
    return expand(*node);
}

namespace {

// One figure of the entry at a path, or none when nothing is there.
template <class Pick>
auto figure_of(const FakeFileSystem::State& s, std::string_view path, Pick pick)
    -> std::optional<decltype(pick(std::declval<const Node&>()))> {
    // Takes the lock and applies `pick` to the entry as written. A missing entry gives an empty
    // optional.
    std::lock_guard lock(s.mutex);
    const Node* node = s.node_at(path);
    if (node == nullptr) {
        return std::nullopt;
    }
    return pick(*node);
}

} // namespace

std::optional<std::uint64_t> FakeFileSystem::size_of(std::string_view path) const {
    return figure_of(*state_, path, [](const Node& n) { return n.size(); });
}

std::optional<Generated> FakeFileSystem::generated_content(std::string_view path) const {
    std::lock_guard lock(state_->mutex);
    const Node* node = state_->node_at(path);
    if (node == nullptr || node->folder) {
        return std::nullopt;
    }
    return node->generated;
}

std::optional<std::uint32_t> FakeFileSystem::attributes_of(std::string_view path) const {
    return figure_of(*state_, path, [](const Node& n) { return n.reported_attributes(); });
}

std::optional<std::uint64_t> FakeFileSystem::last_write_of(std::string_view path) const {
    return figure_of(*state_, path, [](const Node& n) { return n.last_write; });
}

// Names keep their own spelling but come in key order, not in the order of those spellings.
std::vector<std::string> FakeFileSystem::names_in(std::string_view path) const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> names;
    for (const auto& key : state_->child_keys(state_->must_canon(path).key())) {
        names.push_back(state_->find(key)->name);
    }
    return names;
}

// Paths are relative to `path`, with backslashes between components, and sorted at the end. Folder
// links are reported as entries and not entered, and empty folders do not appear.
std::vector<std::string> FakeFileSystem::files_below(std::string_view path) const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> out;
    std::vector<std::pair<std::string, std::string>> stack{{state_->must_canon(path).key(), ""}};
    while (!stack.empty()) {
        auto [key, relative] = stack.back();
        stack.pop_back();
        for (const auto& child : state_->child_keys(key)) {
            const Node* node = state_->find(child);
            const std::string rel = relative.empty() ? node->name : relative + "\\" + node->name;
            if (node->folder && !node->is_link()) {
                stack.emplace_back(child, rel);
            } else {
                out.push_back(rel);
            }
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// ---- faults and hooks

void FakeFileSystem::fail(FsOp op, std::string_view path, std::uint32_t code, std::uint32_t nth) {
    std::lock_guard lock(state_->mutex);
    // The key is fixed now: a relative path uses the current folder at registration time. nth 0
    // fails every matching call.
    state_->faults.push_back(Fault{op, state_->fault_key(path), code, nth, 0});
}

void FakeFileSystem::cut_listing(std::string_view path, std::size_t after, std::uint32_t code,
                                 std::uint32_t nth) {
    std::lock_guard lock(state_->mutex);
    // Cuts are checked only by list_folder, not by enter.
    state_->listing_cuts.push_back(
        ListingCut{Fault{FsOp::list_folder, state_->fault_key(path), code, nth, 0}, after});
}

void FakeFileSystem::fail_copy_at(std::string_view from, std::uint64_t chunk, std::uint32_t code,
                                  LeftTarget left, std::uint32_t nth) {
    std::lock_guard lock(state_->mutex);
    // Keyed by the source path only. Only the first matching break that hits is used in a copy,
    // though every matching break counts the copy.
    state_->copy_breaks.push_back(
        CopyBreak{Fault{FsOp::copy_file, state_->fault_key(from), code, nth, 0}, chunk, left});
}

void FakeFileSystem::intercept(Interceptor interceptor) {
    std::lock_guard lock(state_->mutex);
    // Replaces any earlier interceptor.
    state_->interceptor = std::move(interceptor);
}

// The call log, `fired`, chunk sizes and the current folder all stay as they are.
void FakeFileSystem::clear_faults() {
    std::lock_guard lock(state_->mutex);
    state_->faults.clear();
    state_->listing_cuts.clear();
    state_->copy_breaks.clear();
    state_->interceptor = nullptr;
    state_->chunk_hooks.clear();
    state_->every_chunk.clear();
}

std::uint32_t FakeFileSystem::faults_fired() const {
    std::lock_guard lock(state_->mutex);
    return state_->fired;
}

void FakeFileSystem::on_chunk(std::string_view from, std::uint64_t chunk, ChunkHook hook) {
    std::lock_guard lock(state_->mutex);
    // The hook runs after chunk `chunk` of a copy from that source has been written and reported.
    // Index 0 is the report before any data.
    state_->chunk_hooks[state_->fault_key(from)][chunk].push_back(std::move(hook));
}

void FakeFileSystem::on_every_chunk(ChunkHook hook) {
    std::lock_guard lock(state_->mutex);
    state_->every_chunk.push_back(std::move(hook));
}

std::vector<FsCall> FakeFileSystem::calls() const {
    std::lock_guard lock(state_->mutex);
    // Returns a copy, so the log can keep growing while the caller looks at it.
    return state_->log;
}

void FakeFileSystem::clear_calls() {
    std::lock_guard lock(state_->mutex);
    // log_base keeps sequence numbers growing across clears, so note_result can tell that an entry
    // was dropped.
    state_->log_base += state_->log.size();
    state_->log.clear();
}

// ---- FileSystem

SysResult<std::uint32_t> FakeFileSystem::attributes(std::string_view path) const {
    using R = SysResult<std::uint32_t>;
    auto& s = *state_;
    return logged_call<R>(s, FsCall{FsOp::attributes, std::string(path), {}, 0}, [&]() -> R {
        std::lock_guard lock(s.mutex);
        std::uint32_t error = 0;
        // The last component is not followed, so a link reports its own attributes.
        const auto found = s.lookup(path, false, error);
        if (!found) {
            return R::failure(error);
        }
        return R::success(found->node->reported_attributes());
    });
}

SysResult<FileStat> FakeFileSystem::stat(std::string_view path, LinkMode mode) const {
    using R = SysResult<FileStat>;
    auto& s = *state_;
    // The fourth field of the logged call records the link mode (1 for follow).
    return logged_call<R>(
        s, FsCall{FsOp::stat, std::string(path), {}, mode == LinkMode::follow ? 1u : 0u},
        [&]() -> R {
            std::lock_guard lock(s.mutex);
            std::uint32_t error = 0;
            const auto found = s.lookup(path, mode == LinkMode::follow, error);
            if (!found) {
                return R::failure(error);
            }
            const Node* node = found->node;
            FileStat st;
            st.attributes = node->reported_attributes();
            st.size = node->size();
            st.creation_time = node->creation;
            st.last_write_time = node->last_write;
            st.reparse_tag = node->is_link() ? node->tag : 0;
            return R::success(st);
        });
}

SysResult<FolderListing> FakeFileSystem::list_folder(std::string_view path) const {
    using R = SysResult<FolderListing>;
    auto& s = *state_;
    return logged_call<R>(s, FsCall{FsOp::list_folder, std::string(path), {}, 0}, [&]() -> R {
        std::lock_guard lock(s.mutex);
        std::uint32_t error = 0;
        // A link at the end is followed, so listing a folder link lists its target.
        auto c = s.locate(path, true, error);
        if (!c) {
            return R::failure(error);
        }
        const Node* node = s.find(c->key());
        // Unlike lookup, a missing folder gives path_not_found even when its parent exists.
        if (node == nullptr) {
            return R::failure(win_error::path_not_found);
        }
        if (!node->folder) {
            return R::failure(win_error::directory);
        }
        FolderListing entries;
        for (const auto& key : s.child_keys(c->key())) {
            const Node* child = s.find(key);
            DirEntry e;
            e.name = child->name;
            e.attributes = child->reported_attributes();
            e.size = child->size();
            e.creation_time = child->creation;
            e.last_write_time = child->last_write;
            e.reparse_tag = child->is_link() ? child->tag : 0;
            entries.push_back(std::move(e));
        }
        // Cuts match the path as asked, not the resolved one.
        const std::string asked = s.fault_key(path);
        for (auto& cut : s.listing_cuts) {
            // Every matching cut counts the call. Once a cut applies, complete() is checked before
            // any later cut changes the listing. For example, five entries with `after` 2 keep the
            // first two, and cut_short takes the cut's code.
            if (cut.fault.key == asked && cut.fault.hit() && entries.complete()) {
                if (entries.size() > cut.after) {
                    entries.resize(cut.after);
                }
                entries.cut_short = cut.fault.code;
                ++s.fired;
            }
        }
        return R::success(std::move(entries));
    });
}

SysResult<DirEntry> FakeFileSystem::find_entry(std::string_view path) const {
    using R = SysResult<DirEntry>;
    auto& s = *state_;
    return logged_call<R>(s, FsCall{FsOp::find_entry, std::string(path), {}, 0}, [&]() -> R {
        std::lock_guard lock(s.mutex);
        std::uint32_t error = 0;
        const auto c = s.canon(path, error);
        if (!c) {
            return R::failure(error);
        }
        // The root and names holding wildcard characters are refused before any lookup is made.
        if (c->parts.empty() || c->parts.back().find_first_of("*?<>\"") != std::string::npos) {
            return R::failure(win_error::invalid_name);
        }
        // The last component is not followed, so the entry describes a link itself.
        const auto found = s.lookup(path, false, error);
        if (!found) {
            return R::failure(error);
        }
        const Node& node = *found->node;
        DirEntry e;
        e.name = node.name;
        e.attributes = node.reported_attributes();
        e.size = node.size();
        e.creation_time = node.creation;
        e.last_write_time = node.last_write;
        e.reparse_tag = node.is_link() ? node.tag : 0;
        return R::success(std::move(e));
    });
}

std::uint32_t FakeFileSystem::create_folder(std::string_view path) const {
    using R = std::uint32_t;
    auto& s = *state_;
    return logged_call<R>(s, FsCall{FsOp::create_folder, std::string(path), {}, 0}, [&]() -> R {
        std::lock_guard lock(s.mutex);
        std::uint32_t error = 0;
        // Folders use the shorter plain-path limit, and a link at the end is not followed.
        auto c = s.locate(path, false, error, plain_folder_limit);
        if (!c) {
            return error;
        }
        // An existing file, folder or link at the path gives already_exists. A bare root always
        // exists once built, so parts.back() below is only reached with at least one part.
        if (s.find(c->key()) != nullptr) {
            return win_error::already_exists;
        }
        // The parent must be a real folder, not a file or a folder link.
        if (!s.parent_is_folder(*c)) {
            return win_error::path_not_found;
        }
        Node folder;
        folder.name = c->parts.back();
        folder.folder = true;
        folder.attributes = file_attr::directory;
        folder.creation = folder.last_write = s.now;
        s.nodes[c->key()] = std::move(folder);
        return 0;
    });
}

// A link at the end is followed. A generated file is returned as its full bytes.
SysResult<std::string> FakeFileSystem::read_file(std::string_view path) const {
    using R = SysResult<std::string>;
    auto& s = *state_;
    return logged_call<R>(s, FsCall{FsOp::read_file, std::string(path), {}, 0}, [&]() -> R {
        std::lock_guard lock(s.mutex);
        std::uint32_t error = 0;
        const auto found = s.lookup(path, true, error);
        if (!found) {
            return R::failure(error);
        }
        const Node* node = found->node;
        if (node->folder) {
            return R::failure(win_error::access_denied);
        }
        return R::success(expand(*node));
    });
}

std::uint32_t FakeFileSystem::write_file(std::string_view path, std::string_view data,
                                         bool flush_to_disk) const {
    using R = std::uint32_t;
    auto& s = *state_;
    return logged_call<R>(
        s, FsCall{FsOp::write_file, std::string(path), {}, flush_to_disk ? 1u : 0u}, [&]() -> R {
            std::lock_guard lock(s.mutex);
            std::uint32_t error = 0;
            // A link at the end is followed, so writing through a file link rewrites its target.
            auto c = s.locate(path, true, error);
            if (!c) {
                return error;
            }
            Node* node = s.find(c->key());
            if (node != nullptr) {
                // CREATE_ALWAYS refuses folders, read-only files, and hidden or system files that
                // the call does not ask for.
                if (node->folder || (node->attributes & (file_attr::readonly | file_attr::hidden |
                                                         file_attr::system)) != 0) {
                    return win_error::access_denied;
                }
                // Rewriting keeps the creation time, drops any generated description, sets the
                // archive bit and stamps the last write with `now`.
                node->generated.reset();
                node->data = std::string(data);
                node->attributes |= file_attr::archive;
                node->last_write = s.now;
                return 0;
            }
            // A new file needs a real folder as its parent.
            if (!s.parent_is_folder(*c)) {
                return win_error::path_not_found;
            }
            Node file;
            file.name = c->parts.back();
            file.attributes = file_attr::archive;
            file.creation = file.last_write = s.now;
            file.data = std::string(data);
            s.nodes[c->key()] = std::move(file);
            return 0;
        });
}

std::uint32_t FakeFileSystem::move_file(std::string_view from, std::string_view to,
                                        std::uint32_t flags) const {
    using R = std::uint32_t;
    auto& s = *state_;
    return logged_call<R>(
        s, FsCall{FsOp::move_file, std::string(from), std::string(to), flags}, [&]() -> R {
            std::unique_lock lock(s.mutex);
            std::uint32_t error = 0;
            // Neither end follows a link at the end, so a link is moved itself.
            auto src = s.locate(from, false, error);
            if (!src) {
                return error;
            }
            auto dst = s.locate(to, false, error);
            if (!dst) {
                return error;
            }
            const Node* source = s.find(src->key());
            if (source == nullptr) {
                return s.missing_error(*src);
            }
            const std::string src_key = src->key();
            const std::string dst_key = dst->key();
            // The same key means only the case changes. Moving C:\a.txt to C:\A.TXT just renames
            // the entry to "A.TXT".
            if (src_key == dst_key) {
                s.find(src_key)->name = dst->parts.empty() ? dst->root : dst->parts.back();
                return 0;
            }
            if (!s.parent_is_folder(*dst)) {
                return win_error::path_not_found;
            }
            // Moving C:\A to C:\A\B would place the folder inside itself and is refused.
            if (dst_key.compare(0, src_key.size() + 1, src_key + "\\") == 0) {
                return win_error::sharing_violation; // into itself
            }
            const bool is_folder = source->folder && !source->is_link();
            // A move across roots is refused for real folders, and for files unless copy_allowed
            // is set.
            if (src->root_key() != dst->root_key() &&
                (is_folder || (flags & move_flag::copy_allowed) == 0)) {
                return win_error::not_same_device;
            }
            if (const Node* existing = s.find(dst_key)) {
                if ((flags & move_flag::replace_existing) == 0) {
                    return win_error::already_exists;
                }
                // Replacing is only allowed between files, and never over a read-only file.
                if (existing->folder || source->folder ||
                    (existing->attributes & file_attr::readonly) != 0) {
                    return win_error::access_denied;
                }
                s.nodes.erase(dst_key);
            }
            // Move the entry and everything below it to the new key.
            std::vector<std::pair<std::string, Node>> moved;
            const std::string prefix = src_key + "\\";
            // The whole subtree is collected first and then reinserted. Inserting while walking
            // would put new keys into the range still being scanned.
            for (auto it = s.nodes.begin(); it != s.nodes.end();) {
                if (it->first == src_key || it->first.compare(0, prefix.size(), prefix) == 0) {
                    // The source prefix is swapped for the destination key: moving C:\A to C:\B
                    // turns the key C:\A\X into C:\B\X.
                    moved.emplace_back(dst_key + it->first.substr(src_key.size()),
                                       std::move(it->second));
                    it = s.nodes.erase(it);
                } else {
                    ++it;
                }
            }
            for (auto& [key, node] : moved) {
                // Only the moved entry itself is renamed. Entries below it keep their names.
                if (key == dst_key) {
                    node.name = dst->parts.back();
                }
                s.nodes[key] = std::move(node);
            }
            return 0;
        });
}

std::uint32_t FakeFileSystem::delete_file(std::string_view path) const {
    using R = std::uint32_t;
    auto& s = *state_;
    return logged_call<R>(s, FsCall{FsOp::delete_file, std::string(path), {}, 0}, [&]() -> R {
        std::lock_guard lock(s.mutex);
        std::uint32_t error = 0;
        // A link at the end is not followed, so deleting a link removes the link and not its
        // target.
        const auto found = s.lookup(path, false, error);
        if (!found) {
            return error;
        }
        // Folders, including folder links, must be removed with remove_folder.
        if (found->node->folder || (found->node->attributes & file_attr::readonly) != 0) {
            return win_error::access_denied;
        }
        s.nodes.erase(found->where.key());
        return 0;
    });
}

std::uint32_t FakeFileSystem::remove_folder(std::string_view path) const {
    using R = std::uint32_t;
    auto& s = *state_;
    return logged_call<R>(s, FsCall{FsOp::remove_folder, std::string(path), {}, 0}, [&]() -> R {
        std::lock_guard lock(s.mutex);
        std::uint32_t error = 0;
        const auto found = s.lookup(path, false, error);
        if (!found) {
            return error;
        }
        const Node* node = found->node;
        const std::string key = found->where.key();
        if (!node->folder) {
            return win_error::directory;
        }
        // A bare root cannot be removed.
        if (found->where.parts.empty() || (node->attributes & file_attr::readonly) != 0) {
            return win_error::access_denied;
        }
        // A folder link is removed without checking for entries under its own key. A real folder
        // must be empty.
        if (!node->is_link() && s.has_children(key)) {
            return win_error::dir_not_empty;
        }
        s.nodes.erase(key);
        return 0;
    });
}

std::uint32_t FakeFileSystem::set_attributes(std::string_view path,
                                             std::uint32_t attributes) const {
    using R = std::uint32_t;
    auto& s = *state_;
    return logged_call<R>(
        s, FsCall{FsOp::set_attributes, std::string(path), {}, attributes}, [&]() -> R {
            std::lock_guard lock(s.mutex);
            std::uint32_t error = 0;
            const auto found = s.lookup(path, false, error);
            if (!found) {
                return error;
            }
            Node* node = found->node;
            // Keeps the directory and reparse bits, and takes only the settable bits from the
            // caller.
            node->attributes =
                (node->attributes & (file_attr::directory | file_attr::reparse_point)) |
                (attributes & settable_attributes);
            return 0;
        });
}

std::uint32_t FakeFileSystem::copy_file(std::string_view from, std::string_view to,
                                        std::uint32_t flags, const CopyProgress& progress) const {
    using R = std::uint32_t;
    auto& s = *state_;
    const FsCall call{FsOp::copy_file, std::string(from), std::string(to), flags};
    // Runs in two phases. Under the lock, the call is checked, the source and the scripted
    // behaviour are snapshotted, and an empty target is created. Without the lock, the content is
    // then written chunk by chunk, with hooks and progress calls between chunks.
    return logged_call<R>(s, call, [&]() -> R {
        std::string source_key;
        std::string target_key;
        std::string data;
        std::optional<Generated> generated;
        std::uint64_t total = 0;
        std::uint64_t chunk = 0;
        std::uint32_t source_attributes = 0;
        std::uint64_t source_time = 0;
        std::map<std::uint64_t, std::vector<ChunkHook>> hooks;
        std::vector<ChunkHook> every;
        std::optional<CopyBreak> breaks; // the scripted failure of this copy, if any
        {
            std::lock_guard lock(s.mutex);
            std::uint32_t error = 0;
            // The source follows a link at the end, while the destination does not.
            auto src = s.locate(from, true, error);
            if (!src) {
                return error;
            }
            auto dst = s.locate(to, false, error);
            if (!dst) {
                return error;
            }
            const Node* source = s.find(src->key());
            if (source == nullptr) {
                return s.missing_error(*src);
            }
            if (source->folder) {
                return win_error::access_denied;
            }
            source_key = src->key();
            target_key = dst->key();
            // Copying a file onto itself, also through a link or different spellings, gives
            // sharing_violation.
            if (source_key == target_key) {
                return win_error::sharing_violation;
            }
            if (!s.parent_is_folder(*dst)) {
                return win_error::path_not_found;
            }
            if (const Node* existing = s.find(target_key)) {
                if (existing->folder) {
                    return win_error::access_denied;
                }
                if ((flags & copy_flag::fail_if_exists) != 0) {
                    return win_error::file_exists;
                }
                // Read-only and hidden targets refuse to be replaced; a system bit alone does not.
                if ((existing->attributes & (file_attr::readonly | file_attr::hidden)) != 0) {
                    return win_error::access_denied;
                }
            }
            // Later changes to the source, for example made by hooks, do not affect what is
            // copied.
            data = source->data;
            generated = source->generated;
            total = source->size();
            source_attributes = source->attributes & settable_attributes;
            source_time = source->last_write;
            // Chunk size, hooks and breaks are looked up by the source path as asked, not by the
            // resolved path.
            const std::string asked = s.fault_key(from);
            chunk = s.chunk;
            if (auto it = s.chunk_for.find(asked); it != s.chunk_for.end()) {
                chunk = it->second;
            }
            if (auto it = s.chunk_hooks.find(asked); it != s.chunk_hooks.end()) {
                hooks = it->second;
            }
            every = s.every_chunk;
            for (auto& brk : s.copy_breaks) {
                if (brk.fault.key == asked && brk.fault.hit() && !breaks) {
                    breaks = brk;
                }
            }
            // The target exists from the start with the source's settable bits and archive. It
            // gets the source's last-write time only once every chunk has been written.
            Node target;
            target.name = dst->parts.back();
            target.attributes = source_attributes | file_attr::archive;
            target.creation = s.now;
            target.last_write = s.now;
            if (generated) {
                // A generated target starts at size 0 with the source's seed and grows chunk by
                // chunk, so its bytes always match the source's prefix.
                target.generated = Generated{0, generated->seed};
            }
            s.nodes[target_key] = std::move(target);
        }

        // Runs the hooks of this point and asks the progress callback.
        bool quiet = false;
        // Hooks run on every report, even after a quiet answer. Hooks may throw through the copy;
        // only the progress callback is guarded.
        auto report = [&](std::uint64_t index, std::uint64_t transferred) {
            const ChunkEvent event{std::string(from), std::string(to), index, transferred, total};
            if (auto it = hooks.find(index); it != hooks.end()) {
                for (const auto& hook : it->second) {
                    hook(event);
                }
            }
            for (const auto& hook : every) {
                hook(event);
            }
            // After a quiet answer, or with no callback, every report proceeds.
            if (quiet || !progress) {
                return CopyProgressAnswer::proceed;
            }
            // A throwing callback leaves this default in place, which cancels the copy.
            CopyProgressAnswer answer = CopyProgressAnswer::cancel;
            try {
                answer = progress(total, transferred);
            } catch (...) {
                // As in the Win32 backend: nothing unwinds through the copy engine; the copy
                // is cancelled. (Exceptions of the test's own hooks do pass through.)
            }
            if (answer == CopyProgressAnswer::quiet) {
                quiet = true;
                return CopyProgressAnswer::proceed;
            }
            return answer;
        };
        // A cancel removes the partial target. Any other answer that is not proceed leaves the
        // target as written so far. Both give request_aborted.
        auto abort = [&](CopyProgressAnswer answer) {
            if (answer == CopyProgressAnswer::cancel) {
                std::lock_guard lock(s.mutex);
                s.nodes.erase(target_key);
            }
            return win_error::request_aborted;
        };

        // The scripted failure while writing chunk `index`: the target as the script says.
        auto broken = [&](std::uint64_t index) -> std::optional<std::uint32_t> {
            if (!breaks || breaks->chunk != index) {
                return std::nullopt;
            }
            std::lock_guard lock(s.mutex);
            ++s.fired;
            // With the partial setting, the target is left as written up to the failing chunk.
            if (breaks->left == LeftTarget::removed) {
                s.nodes.erase(target_key);
            }
            return breaks->fault.code;
        };

        // Break 0 fires before the first report, so no progress callback sees the copy.
        if (auto code = broken(0)) {
            return *code;
        }
        if (auto answer = report(0, 0); answer != CopyProgressAnswer::proceed) {
            return abort(answer);
        }
        std::uint64_t done = 0;
        std::uint64_t index = 0;
        // With total 150 KiB and chunk 64 KiB, chunks of 64, 64 and 22 KiB are written, and the
        // reports are (0, 0), (1, 64K), (2, 128K) and (3, 150K). An empty source gets only the
        // first report.
        while (done < total) {
            // Break k fires before chunk k is written, so the target then holds k − 1 chunks.
            if (auto code = broken(index + 1)) {
                return *code;
            }
            const std::uint64_t n = std::min(chunk, total - done);
            {
                std::lock_guard lock(s.mutex);
                Node* target = s.find(target_key);
                // A hook or another thread may remove the target between chunks. The copy then
                // stops with file_not_found.
                if (target == nullptr) {
                    return win_error::file_not_found; // removed under the copy
                }
                if (generated) {
                    target->generated->size = done + n;
                } else {
                    target->data.append(data, static_cast<std::size_t>(done),
                                        static_cast<std::size_t>(n));
                }
            }
            done += n;
            ++index;
            if (auto answer = report(index, done); answer != CopyProgressAnswer::proceed) {
                return abort(answer);
            }
        }
        // If the target was removed after its last chunk, the copy still succeeds.
        std::lock_guard lock(s.mutex);
        if (Node* target = s.find(target_key)) {
            target->last_write = source_time;
        }
        return 0;
    });
}

// A link at the end is followed, and a folder cannot be opened.
SysResult<std::unique_ptr<FileReader>> FakeFileSystem::open_read(std::string_view path) const {
    using R = SysResult<std::unique_ptr<FileReader>>;
    auto& s = *state_;
    return logged_call<R>(s, FsCall{FsOp::open_read, std::string(path), {}, 0}, [&]() -> R {
        std::lock_guard lock(s.mutex);
        std::uint32_t error = 0;
        const auto found = s.lookup(path, true, error);
        if (!found) {
            return R::failure(error);
        }
        const Node* node = found->node;
        if (node->folder) {
            return R::failure(win_error::access_denied);
        }
        // The reader logs its reads under the path as passed here, not under the resolved path.
        return R::success(
            std::make_unique<FakeReader>(s, std::string(path), node->data, node->generated));
    });
}

SysResult<std::string> FakeFileSystem::full_path(std::string_view path) const {
    using R = SysResult<std::string>;
    auto& s = *state_;
    return logged_call<R>(s, FsCall{FsOp::full_path, std::string(path), {}, 0}, [&]() -> R {
        std::lock_guard lock(s.mutex);
        // Verbatim and device paths are returned unchanged, so the device form is not refused here
        // as canon would.
        if (path.substr(0, 4) == "\\\\?\\" || path.substr(0, 4) == "\\\\.\\") {
            return R::success(std::string(path));
        }
        std::uint32_t error = 0;
        auto c = s.canon(path, error);
        if (!c) {
            return R::failure(error);
        }
        // The tree is not consulted, so paths that name nothing are still made absolute.
        std::string out = c->display();
        // A trailing separator of the input stays, as GetFullPathNameW keeps it.
        const char last = path.back();
        // For example, "C:\a\b\..\" gives "C:\a\". A root display already ends in a backslash, so
        // "C:\" is not doubled.
        if ((last == '\\' || last == '/') && out.back() != '\\') {
            out += '\\';
        }
        return R::success(out);
    });
}

} // namespace kestrin::test
