#pragma once
// Scratch trees for the tests that run against the real file system under Wine: the scratch
// folder's Windows path, removing a tree, and writing and reading back whole trees. Header-only,
// through the FileSystem seam, so the native build compiles nothing of it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "sys/file_system.hpp"
#include "sys/os_helpers.hpp"
#include "util/path.hpp"

namespace kestrin::test {

// KC_TEST_TMP as a Windows path (Wine shows the build machine's folders on Z:).
inline std::string test_tmp_dir() {
    const char* value = std::getenv("KC_TEST_TMP");
    std::string path = (value != nullptr && *value != '\0') ? value : ".";
    if (path.front() == '/') {
        path = "Z:" + path;
    }
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

// Removes a file or a whole folder tree (extended-length paths, read-only marks cleared). A
// linked folder is removed as a link: what it points to is left alone.
inline void remove_tree(const FileSystem& fs, const std::string& path) {
    const std::string lp = long_path(path);
    const auto st = fs.stat(lp, LinkMode::no_follow);
    if (!st) {
        return;
    }
    (void)fs.set_attributes(lp, file_attr::normal);
    if (st.value.is_folder()) {
        if (const auto listing = fs.list_folder(lp)) {
            for (const DirEntry& e : listing.value) {
                remove_tree(fs, path + "\\" + e.name);
            }
        }
        (void)fs.remove_folder(lp);
    } else if (st.value.is_directory()) {
        (void)fs.remove_folder(lp);
    } else {
        (void)fs.delete_file(lp);
    }
}

// `size` bytes of a pattern that differs with `seed` and does not repeat every few bytes.
inline std::string pattern(std::size_t size, unsigned seed = 0) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = static_cast<char>((i * 131 + i / 7 + seed * 17) & 0xFF);
    }
    return data;
}

// Writes a file, creating the folders above it.
inline void write_file_at(const FileSystem& fs, const std::string& path, const std::string& data) {
    ASSERT_EQ(create_folders(fs, long_path(path.substr(0, path.rfind('\\')))), 0u) << path;
    ASSERT_EQ(fs.write_file(long_path(path), data, false), 0u) << path;
}

// Every file below a folder: relative path -> content. A folder that cannot be listed or a file
// that cannot be read fails the test.
inline std::map<std::string, std::string> files_below(const FileSystem& fs,
                                                      const std::string& root) {
    std::map<std::string, std::string> out;
    std::vector<std::string> stack{""};
    while (!stack.empty()) {
        const std::string rel = stack.back();
        stack.pop_back();
        const std::string folder = rel.empty() ? root : root + "\\" + rel;
        const auto listing = fs.list_folder(long_path(folder));
        if (!listing) {
            ADD_FAILURE() << "cannot list " << folder;
            continue;
        }
        for (const DirEntry& e : listing.value) {
            const std::string child = rel.empty() ? e.name : rel + "\\" + e.name;
            if (e.is_directory()) {
                stack.push_back(child);
            } else {
                const auto data = fs.read_file(long_path(root + "\\" + child));
                EXPECT_TRUE(data.ok()) << child;
                out[child] = data.value;
            }
        }
    }
    return out;
}

} // namespace kestrin::test
