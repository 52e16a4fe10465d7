/*
 * Checks the engine's path helpers against tables of Windows path strings: drive-letter, UNC
 * share, extended-length (\\?\) and device (\\.\) forms, plus relative and empty input.
 * last_component and parent_path are checked together for each row. join_path is checked for
 * separator handling and path_depth for counting below the root. canonical_path is checked for
 * resolving '.', '..', doubled and forward slashes, and relative forms against a given current
 * folder. Each table row is traced with SCOPED_TRACE so that a failing row names its input.
 */
#include "engine/job_paths.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kestrin {
namespace {

TEST(JobPaths, LastComponentAndParent) {
    // One row per input: nullopt in last or parent means the helper must report no such part,
    // which differs from an empty string (the bare "a" row expects an empty parent).
    struct Case {
        const char* path;
        std::optional<std::string> last;
        std::optional<std::string> parent;
    };
    // Roots (drive, share, extended-length drive or UNC) have neither a last component nor a
    // parent. A trailing separator or a trailing '.' is passed over when taking the last
    // component. A trailing '..' leaves no last component but still has a textual parent: C:\x\..
    // gives C:\x.
    const Case cases[] = {
        {"C:\\Data\\report.txt", "report.txt", "C:\\Data"},
        {"C:\\Data\\", "Data", "C:\\"},
        {"C:\\a", "a", "C:\\"},
        {"C:\\", std::nullopt, std::nullopt},
        {"D:", std::nullopt, std::nullopt},
        {"C:/x/y", "y", "C:/x"},
        {"C:\\x\\.", "x", "C:\\"},
        {"C:\\x\\..", std::nullopt, "C:\\x"},
        {"\\\\srv\\share\\", std::nullopt, std::nullopt},
        {"\\\\srv\\share\\dir\\f", "f", "\\\\srv\\share\\dir"},
        {"\\\\?\\C:\\x", "x", "\\\\?\\C:\\"},
        {"\\\\?\\UNC\\srv\\share\\x", "x", "\\\\?\\UNC\\srv\\share\\"},
        {"\\\\.\\PhysicalDrive0", std::nullopt, std::nullopt},
        {"a", "a", ""},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The optional from last_component is rewrapped as an optional std::string so that it
        // compares directly with the row's expected value.
        const auto last = last_component(c.path);
        EXPECT_EQ(last ? std::optional<std::string>(std::string(*last)) : std::nullopt, c.last);
        EXPECT_EQ(parent_path(c.path), c.parent);
    }
}

// A backslash is added only when the base does not already end in one, and an empty base yields
// the name alone.
TEST(JobPaths, JoinNeverDoublesASeparator) {
    EXPECT_EQ(join_path("C:\\x", "a.txt"), "C:\\x\\a.txt");
    EXPECT_EQ(join_path("C:\\", "a.txt"), "C:\\a.txt");
    EXPECT_EQ(join_path("\\\\?\\C:\\x\\", "a"), "\\\\?\\C:\\x\\a");
    EXPECT_EQ(join_path("", "a"), "a");
}

// The root counts zero and a trailing separator adds nothing. For a UNC path, server and share
// together form the root, so \\srv\share\a\b is two deep.
TEST(JobPaths, DepthCountsComponentsBelowTheRoot) {
    EXPECT_EQ(path_depth("C:\\"), 0u);
    EXPECT_EQ(path_depth("C:\\a"), 1u);
    EXPECT_EQ(path_depth("C:\\a\\b\\"), 2u);
    EXPECT_EQ(path_depth("\\\\srv\\share\\a\\b"), 2u);
}

TEST(JobPaths, CanonicalFormBeforeAnyExtendedLengthForm) {
    struct Case {
        const char* path;
        const char* cwd;
        const char* expected;
    };
    // Relative rows resolve against cwd. A leading backslash keeps only the cwd's drive. A
    // drive-relative path on the cwd's drive continues from cwd, and one on another drive starts
    // at that drive's root, so E:rel in D:\work gives E:\rel.
    const Case cases[] = {
        {"C:/Backup", "", "C:\\Backup"},
        {"C:\\a\\..\\b", "", "C:\\b"},
        {"C:\\a\\.\\b\\", "", "C:\\a\\b"},
        {"C:\\a\\\\b", "", "C:\\a\\b"},
        {"C:\\..\\..", "", "C:\\"},
        {"C:\\", "", "C:\\"},
        {"C:", "", "C:\\"},
        {"\\\\srv\\share\\x\\..\\y", "", "\\\\srv\\share\\y"},
        {"//srv/share/y/", "", "\\\\srv\\share\\y"},
        {"\\\\?\\C:\\x\\y", "", "C:\\x\\y"},
        {"\\\\?\\UNC\\srv\\share\\x", "", "\\\\srv\\share\\x"},
        {"\\\\.\\PhysicalDrive0", "", "\\\\.\\PhysicalDrive0"},
        {"sub\\f.txt", "C:\\work", "C:\\work\\sub\\f.txt"},
        {"..\\f.txt", "C:\\work\\x", "C:\\work\\f.txt"},
        {"\\top", "D:\\work\\x", "D:\\top"},
        {"D:rel", "D:\\work", "D:\\work\\rel"},
        {"E:rel", "D:\\work", "E:\\rel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " in " + c.cwd);
        EXPECT_EQ(canonical_path(c.path, c.cwd), c.expected);
    }
}

} // namespace
} // namespace kestrin
