// The fake file system's own rules: the engine's tests rely on it behaving like Windows
// where it matters (errors, link handling, copy progress) and on its scripting.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_file_system.hpp"

namespace kestrin {
namespace {

using test::ChunkEvent;
using test::FakeFileSystem;
using test::FsCall;
using test::FsOp;
using test::Generated;

// Every call below runs against this small tree and must return the Windows error code the engine
// expects for that situation.
TEST(FakeFileSystem, ErrorsOfTheBasicOperations) {
    FakeFileSystem fs;
    fs.add_file("C:\\d\\f.txt", "data");
    fs.add_file("C:\\d\\ro.txt", "ro", file_attr::readonly);
    fs.add_folder("C:\\d\\sub");
    // Giving full a child is what makes remove_folder on it meet a non-empty folder.
    fs.add_file("C:\\d\\full\\x", "x");

    struct Case {
        const char* what;
        std::uint32_t got;
        std::uint32_t want;
    };
    // Braced initializers are evaluated left to right, so each call sees the tree as the earlier
    // calls left it; as none of them succeeds, the tree stays as built.
    const Case cases[] = {
        {"attributes of a missing file", fs.attributes("C:\\d\\none").error,
         win_error::file_not_found},
        {"attributes below a missing folder", fs.attributes("C:\\x\\none").error,
         win_error::path_not_found},
        {"'.' behind the prefix", fs.attributes("\\\\?\\C:\\d\\.\\f.txt").error,
         win_error::invalid_name},
        {"'/' behind the prefix", fs.attributes("\\\\?\\C:/d").error, win_error::invalid_name},
        {"create an existing folder", fs.create_folder("C:\\d\\sub"), win_error::already_exists},
        {"create below a missing folder", fs.create_folder("C:\\x\\y"), win_error::path_not_found},
        {"create below a file", fs.create_folder("C:\\d\\f.txt\\y"), win_error::path_not_found},
        {"read a folder", fs.read_file("C:\\d\\sub").error, win_error::access_denied},
        {"write over a read-only file", fs.write_file("C:\\d\\ro.txt", "x", false),
         win_error::access_denied},
        {"write into a missing folder", fs.write_file("C:\\x\\y", "x", false),
         win_error::path_not_found},
        {"delete a read-only file", fs.delete_file("C:\\d\\ro.txt"), win_error::access_denied},
        {"delete a folder", fs.delete_file("C:\\d\\sub"), win_error::access_denied},
        {"delete a missing file", fs.delete_file("C:\\d\\none"), win_error::file_not_found},
        {"remove a non-empty folder", fs.remove_folder("C:\\d\\full"), win_error::dir_not_empty},
        {"remove a file as folder", fs.remove_folder("C:\\d\\f.txt"), win_error::directory},
        {"list a file", fs.list_folder("C:\\d\\f.txt").error, win_error::directory},
        {"list a missing folder", fs.list_folder("C:\\d\\none").error, win_error::path_not_found},
        {"move onto an existing file", fs.move_file("C:\\d\\f.txt", "C:\\d\\ro.txt", 0),
         win_error::already_exists},
        {"replace a read-only file",
         fs.move_file("C:\\d\\f.txt", "C:\\d\\ro.txt", move_flag::replace_existing),
         win_error::access_denied},
        {"move a folder into itself", fs.move_file("C:\\d", "C:\\d\\sub\\d", 0),
         win_error::sharing_violation},
        {"copy onto an existing file, fail-if-exists",
         fs.copy_file("C:\\d\\f.txt", "C:\\d\\ro.txt", copy_flag::fail_if_exists, {}),
         win_error::file_exists},
        {"copy onto a read-only file", fs.copy_file("C:\\d\\f.txt", "C:\\d\\ro.txt", 0, {}),
         win_error::access_denied},
        {"copy a folder", fs.copy_file("C:\\d\\sub", "C:\\d\\sub2", 0, {}),
         win_error::access_denied},
        {"copy onto itself", fs.copy_file("C:\\d\\f.txt", "c:\\D\\F.TXT", 0, {}),
         win_error::sharing_violation},
        {"copy into a missing folder", fs.copy_file("C:\\d\\f.txt", "C:\\x\\f.txt", 0, {}),
         win_error::path_not_found},
        {"open a folder", fs.open_read("C:\\d\\sub").error, win_error::access_denied},
        // A NUL inside a path would name a shorter path at the system boundary.
        {"delete with a NUL inside", fs.delete_file(std::string("C:\\d\\f.txt\0x", 12)),
         win_error::invalid_name},
        {"move with a NUL inside", fs.move_file(std::string("C:\\d\0", 5), "C:\\e", 0),
         win_error::invalid_name},
    };
    // SCOPED_TRACE labels any failing comparison with its case's description.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.got, c.want);
    }
    // Nothing of the above changed the tree.
    EXPECT_EQ(fs.content("C:\\d\\f.txt"), "data");
    EXPECT_EQ(fs.content("C:\\d\\ro.txt"), "ro");
    EXPECT_TRUE(fs.is_folder_at("C:\\d\\full"));
}

TEST(FakeFileSystem, PathFormsNameTheSameEntry) {
    FakeFileSystem fs;
    fs.add_file("C:\\Data\\Report.TXT", "r");
    fs.add_file("\\\\srv\\share\\x.bin", "s");
    for (const char* path : {"C:\\Data\\Report.TXT", "c:\\data\\report.txt", "C:/Data/Report.TXT",
                             "\\\\?\\C:\\Data\\Report.TXT", "C:\\Data\\..\\Data\\.\\Report.TXT",
                             "Data\\Report.TXT", "\\Data\\Report.TXT"}) {
        SCOPED_TRACE(path);
        const auto content = fs.read_file(path);
        ASSERT_TRUE(content.ok());
        EXPECT_EQ(content.value, "r");
    }
    EXPECT_EQ(fs.read_file("\\\\?\\UNC\\srv\\share\\x.bin").value, "s");
    // full_path collapses '.' and '..' and turns slashes into backslashes without needing the
    // parts to exist: there is no folder x.
    EXPECT_EQ(fs.full_path("C:/Data/./x/../Report.TXT").value, "C:\\Data\\Report.TXT");
    EXPECT_EQ(fs.full_path("Data\\").value, "C:\\Data\\");
    // The listing keeps the names as they were created.
    EXPECT_EQ(fs.names_in("c:\\data"), std::vector<std::string>{"Report.TXT"});
}

// A short name reaches the entry it belongs to, as on a volume with 8.3 names, and the entry's
// own name is what find_entry tells.
TEST(FakeFileSystem, ShortNamesReachTheirEntry) {
    FakeFileSystem fs;
    fs.add_folder("C:\\d\\Sub");
    fs.add_file("C:\\s.txt", "s");
    fs.add_short_name("C:\\d\\Long File Name.txt", "LONG~1.TXT");
    // Nothing of the long name yet: the short name is a free name.
    EXPECT_EQ(fs.find_entry("C:\\d\\LONG~1.TXT").error, win_error::file_not_found);
    fs.add_file("C:\\d\\Long File Name.txt", "long");
    EXPECT_EQ(fs.read_file("\\\\?\\C:\\d\\long~1.txt").value, "long");
    EXPECT_EQ(fs.copy_file("C:\\s.txt", "C:\\d\\LONG~1.TXT", copy_flag::fail_if_exists, {}),
              win_error::file_exists);
    // Without fail_if_exists, a copy onto the short name overwrites the long-named entry instead
    // of creating a second file.
    EXPECT_EQ(fs.copy_file("C:\\s.txt", "C:\\d\\LONG~1.TXT", 0, {}), 0u);
    EXPECT_EQ(fs.content("C:\\d\\Long File Name.txt"), "s") << "the short name's entry replaced";
    // Restores the original content so the lookups below see the entry as first made.
    fs.put_content("C:\\d\\Long File Name.txt", "long");
    struct Case {
        const char* path;
        const char* name;
    };
    // find_entry always reports the stored name: the short name and a differently cased long name
    // both give the long name, and "sub" gives "Sub".
    for (const Case c : {Case{"C:\\d\\LONG~1.TXT", "Long File Name.txt"},
                         Case{"\\\\?\\C:\\d\\long file name.TXT", "Long File Name.txt"},
                         Case{"C:\\d\\sub", "Sub"}}) {
        SCOPED_TRACE(c.path);
        const auto found = fs.find_entry(c.path);
        ASSERT_TRUE(found.ok()) << found.error;
        EXPECT_EQ(found.value.name, c.name);
    }
    // The short name is not listed, and the order is not creation order: Sub was added first.
    EXPECT_EQ(fs.names_in("C:\\d"), (std::vector<std::string>{"Long File Name.txt", "Sub"}));
    // A wildcard is refused as an invalid name rather than matched against the folder.
    EXPECT_EQ(fs.find_entry("C:\\d\\*.txt").error, win_error::invalid_name);
    EXPECT_EQ(fs.find_entry("C:\\d\\none").error, win_error::file_not_found);
    // Once the long name is gone, the short name is free again.
    EXPECT_EQ(fs.delete_file("C:\\d\\Long File Name.txt"), 0u);
    // With the long name gone, LONG~1.TXT is an ordinary free name, so writing it creates a file
    // with exactly that name.
    EXPECT_EQ(fs.write_file("C:\\d\\LONG~1.TXT", "short", false), 0u);
    EXPECT_EQ(fs.find_entry("C:\\d\\LONG~1.TXT").value.name, "LONG~1.TXT");
}

TEST(FakeFileSystem, AttributesAndTimesBehaveLikeWindows) {
    FakeFileSystem fs;
    // set_now sets the fake clock that stamps writes; 2000 later becomes the rewritten file's
    // last-write time.
    fs.set_now(1000);
    fs.add_file("C:\\a.txt", "abc");
    // A new file carries archive and nothing else.
    EXPECT_EQ(fs.attributes("C:\\a.txt").value, file_attr::archive);
    ASSERT_EQ(
        fs.set_attributes("C:\\a.txt", file_attr::readonly | file_attr::hidden | file_attr::system),
        0u);
    EXPECT_EQ(fs.attributes("C:\\a.txt").value,
              file_attr::readonly | file_attr::hidden | file_attr::system);
    // NORMAL clears every settable attribute; a file without any reports NORMAL.
    ASSERT_EQ(fs.set_attributes("C:\\a.txt", file_attr::normal), 0u);
    EXPECT_EQ(fs.attributes("C:\\a.txt").value, file_attr::normal);
    // On a folder, setting normal leaves only the directory bit, which cannot be cleared.
    ASSERT_EQ(fs.set_attributes("C:\\", file_attr::normal), 0u);
    EXPECT_EQ(fs.attributes("C:\\").value, file_attr::directory);

    // Of the two times set here, the second one, 77, is what stat reports below as
    // last_write_time.
    fs.put_times("C:\\a.txt", 5, 77);
    fs.set_now(2000);
    ASSERT_EQ(fs.copy_file("C:\\a.txt", "C:\\b.txt", 0, {}), 0u);
    // A copy keeps the source's last-write time.
    EXPECT_EQ(fs.stat("C:\\b.txt").value.last_write_time, 77u);
    // Rewriting the copy stamps it with the current fake time and updates its size to 3.
    ASSERT_EQ(fs.write_file("C:\\b.txt", "new", true), 0u);
    EXPECT_EQ(fs.stat("C:\\b.txt").value.last_write_time, 2000u);
    EXPECT_EQ(fs.stat("C:\\b.txt").value.size, 3u);
}

TEST(FakeFileSystem, ScriptedFaultsCountCallsPerOperationAndPath) {
    FakeFileSystem fs;
    fs.add_file("C:\\x\\a", "1");
    fs.add_file("C:\\x\\b", "2");
    // The 2nd move of C:\x\a fails; any form of the path counts.
    fs.fail(FsOp::move_file, "C:\\x\\a", win_error::access_denied, 2);
    EXPECT_EQ(fs.move_file("\\\\?\\C:\\x\\a", "C:\\x\\a1", 0), 0u); // 1st call on C:\x\a
    // The count covers source and target alike: this move names C:\x\a as its target, making it
    // the second call, and after the failure the source a1 is still in place.
    EXPECT_EQ(fs.move_file("C:\\x\\a1", "C:\\x\\a", 0),
              win_error::access_denied); // 2nd (as target)
    EXPECT_TRUE(fs.exists("C:\\x\\a1"));
    // Only the numbered call fails; later calls on the same path go through again.
    EXPECT_EQ(fs.move_file("C:\\x\\a1", "C:\\x\\a", 0), 0u); // 3rd
    EXPECT_EQ(fs.move_file("C:\\x\\b", "C:\\x\\b1", 0), 0u); // another path is not affected

    // Every call.
    fs.fail(FsOp::read_file, "C:\\x\\b1", win_error::sharing_violation);
    // A fault given without a count fails every call on that path, while other paths still read
    // normally.
    EXPECT_EQ(fs.read_file("C:\\x\\b1").error, win_error::sharing_violation);
    EXPECT_EQ(fs.read_file("C:\\x\\b1").error, win_error::sharing_violation);
    EXPECT_TRUE(fs.read_file("C:\\x\\a").ok());

    // The interceptor sees the call with its flags.
    fs.intercept([](const FsCall& call) -> std::optional<std::uint32_t> {
        // The interceptor is asked about each call with its op and flags; an error code fails the
        // call without effect, and nullopt lets it run normally.
        if (call.op == FsOp::copy_file && (call.flags & copy_flag::no_buffering) != 0) {
            return win_error::invalid_parameter;
        }
        return std::nullopt;
    });
    EXPECT_EQ(fs.copy_file("C:\\x\\a", "C:\\x\\c", copy_flag::no_buffering, {}),
              win_error::invalid_parameter);
    EXPECT_FALSE(fs.exists("C:\\x\\c"));
    EXPECT_EQ(fs.copy_file("C:\\x\\a", "C:\\x\\c", 0, {}), 0u);

    // clear_faults drops the scripted failures but not the call log, whose last entry is the read
    // made next.
    fs.clear_faults();
    EXPECT_TRUE(fs.read_file("C:\\x\\b1").ok());
    const auto calls = fs.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().op, FsOp::read_file);
    EXPECT_EQ(calls.back().path, "C:\\x\\b1");
}

TEST(FakeFileSystem, VerifyReadsCanFailOnAChosenCall) {
    FakeFileSystem fs;
    fs.add_file("C:\\f", std::string(10, 'z'));
    // The count applies to reads through an open reader: the first read succeeds and the second
    // fails.
    fs.fail(FsOp::read, "C:\\f", win_error::crc, 2);
    auto reader = fs.open_read("C:\\f");
    ASSERT_TRUE(reader.ok());
    char buffer[4];
    EXPECT_EQ(reader.value->read(buffer, 4).value, 4u);
    EXPECT_EQ(reader.value->read(buffer, 4).error, win_error::crc);
    // A failed read leaves the reader usable; size still reports all 10 bytes.
    EXPECT_EQ(reader.value->size().value, 10u);
}

TEST(FakeFileSystem, CopyReportsEveryChunkAndRunsHooksBeforeTheCallback) {
    FakeFileSystem fs;
    // With chunks of 4, the 10-byte source copies as 4, 4 and 2 bytes.
    fs.set_chunk_size(4);
    fs.add_file("C:\\src.bin", "0123456789");
    std::vector<std::string> order;
    // Chunks count from 1 and the path may be given in any form or case; the hook for chunk 2 runs
    // once 8 bytes are written.
    fs.on_chunk("\\\\?\\C:\\SRC.BIN", 2, [&](const ChunkEvent& e) {
        order.push_back("hook " + std::to_string(e.chunk) + " " + std::to_string(e.transferred) +
                        "/" + std::to_string(e.total));
    });
    const CopyProgress progress = [&](std::uint64_t total, std::uint64_t done) {
        order.push_back("progress " + std::to_string(done) + "/" + std::to_string(total));
        return CopyProgressAnswer::proceed;
    };
    ASSERT_EQ(fs.copy_file("C:\\src.bin", "C:\\dst.bin", 0, progress), 0u);
    // Progress is reported once with 0 before any data, then after every chunk; the chunk-2 hook
    // runs before the progress call for the same 8 bytes.
    const std::vector<std::string> expected{"progress 0/10", "progress 4/10", "hook 2 8/10",
                                            "progress 8/10", "progress 10/10"};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(fs.content("C:\\dst.bin"), "0123456789");
}

TEST(FakeFileSystem, CopyStoppedByTheCallback) {
    struct Case {
        const char* what;
        CopyProgressAnswer answer;
        bool target_stays;
    };
    const Case cases[] = {
        {"cancel removes the partial target", CopyProgressAnswer::cancel, false},
        {"stop keeps the partial target", CopyProgressAnswer::stop, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeFileSystem fs;
        // Chunks of 3 split the 10 bytes as 3, 3, 3 and 1.
        fs.set_chunk_size(3);
        fs.add_file("C:\\s", "abcdefghij");
        fs.add_folder("C:\\out");
        // After chunk 2 the test asks to stop, as the engine's skip or cancel would.
        std::atomic<bool> stop{false};
        // The hook after chunk 2 sets the flag, so the progress call for 6 bytes is the first to
        // return the case's answer.
        fs.on_chunk("C:\\s", 2, [&](const ChunkEvent&) { stop = true; });
        std::uint64_t last = 0;
        const CopyProgress progress = [&](std::uint64_t, std::uint64_t done) {
            last = done;
            return stop ? c.answer : CopyProgressAnswer::proceed;
        };
        // cancel and stop both end the copy with request_aborted; they differ only in whether the
        // six bytes written stay at the target.
        EXPECT_EQ(fs.copy_file("C:\\s", "C:\\out\\t", 0, progress), win_error::request_aborted);
        EXPECT_EQ(last, 6u);
        EXPECT_EQ(fs.exists("C:\\out\\t"), c.target_stays);
        if (c.target_stays) {
            EXPECT_EQ(fs.content("C:\\out\\t"), "abcdef");
        }
        EXPECT_EQ(fs.content("C:\\s"), "abcdefghij");
    }

    // Quiet: no more callbacks, and the copy completes.
    FakeFileSystem fs;
    // quiet answered at the very first call, for 0 bytes, stops all later callbacks, yet all three
    // one-byte chunks are still copied.
    fs.set_chunk_size(1);
    fs.add_file("C:\\s", "abc");
    int heard = 0;
    const CopyProgress quiet = [&](std::uint64_t, std::uint64_t) {
        ++heard;
        return CopyProgressAnswer::quiet;
    };
    EXPECT_EQ(fs.copy_file("C:\\s", "C:\\t", 0, quiet), 0u);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(fs.content("C:\\t"), "abc");
}

TEST(FakeFileSystem, ExceptionsInsideACopy) {
    FakeFileSystem fs;
    fs.set_chunk_size(2);
    fs.add_file("C:\\s", "abcdef");
    // A throwing progress callback cancels the copy, as the Win32 backend makes it.
    const CopyProgress throwing = [](std::uint64_t, std::uint64_t done) -> CopyProgressAnswer {
        // The first chunk of 2 bytes reaches this point, so the callback throws at its second call
        // and the copy ends as if cancelled, with no target left.
        if (done >= 2) {
            throw std::runtime_error("callback");
        }
        return CopyProgressAnswer::proceed;
    };
    EXPECT_EQ(fs.copy_file("C:\\s", "C:\\t", 0, throwing), win_error::request_aborted);
    EXPECT_FALSE(fs.exists("C:\\t"));

    // A test's hook may throw to stand for a failing worker: the exception leaves copy_file.
    fs.on_chunk("C:\\s", 1, [](const ChunkEvent&) { throw std::runtime_error("hook"); });
    // Unlike the progress callback's exception, the hook's exception is not turned into an error
    // code but escapes copy_file.
    EXPECT_THROW((void)fs.copy_file("C:\\s", "C:\\u", 0, {}), std::runtime_error);
}

// A zero-byte copy writes no chunk, yet still reports its stream's start once, with 0 bytes.
TEST(FakeFileSystem, EmptyFileCopyStartsItsStreamOnce) {
    FakeFileSystem fs;
    fs.add_file("C:\\empty", "");
    std::vector<std::uint64_t> seen;
    const CopyProgress progress = [&](std::uint64_t, std::uint64_t done) {
        seen.push_back(done);
        return CopyProgressAnswer::proceed;
    };
    ASSERT_EQ(fs.copy_file("C:\\empty", "C:\\copy", 0, progress), 0u);
    EXPECT_EQ(seen, std::vector<std::uint64_t>{0});
    EXPECT_EQ(fs.content("C:\\copy"), "");
}

TEST(FakeFileSystem, MovesAcrossVolumesAndWholeFolders) {
    FakeFileSystem fs;
    fs.add_file("C:\\tree\\a.txt", "a");
    fs.add_file("C:\\tree\\sub\\b.txt", "b");
    fs.add_folder("D:\\");
    fs.add_file("C:\\one.txt", "1");

    // Another volume: a folder never moves, a file only with copying allowed.
    EXPECT_EQ(fs.move_file("C:\\tree", "D:\\tree", move_flag::copy_allowed),
              win_error::not_same_device);
    // Between volumes, a folder is refused even with copy_allowed, and a file is refused without
    // it.
    EXPECT_EQ(fs.move_file("C:\\one.txt", "D:\\one.txt", 0), win_error::not_same_device);
    // With copy_allowed, the file reaches D: and the source is removed, as a real move does.
    EXPECT_EQ(fs.move_file("\\\\?\\C:\\one.txt", "\\\\?\\D:\\one.txt", move_flag::copy_allowed),
              0u);
    EXPECT_FALSE(fs.exists("C:\\one.txt"));
    EXPECT_EQ(fs.content("D:\\one.txt"), "1");

    // One rename carries the whole tree.
    ASSERT_EQ(fs.move_file("\\\\?\\C:\\tree", "\\\\?\\C:\\Moved", 0), 0u);
    // One rename carries the whole tree: files_below lists paths relative to the new root,
    // including the subfolder's file.
    EXPECT_FALSE(fs.exists("C:\\tree"));
    EXPECT_EQ(fs.files_below("C:\\Moved"), (std::vector<std::string>{"a.txt", "sub\\b.txt"}));
    // Only Moved remains in C:\, because one.txt went to D: earlier.
    EXPECT_EQ(fs.names_in("C:\\"), (std::vector<std::string>{"Moved"}));

    // Replacing an existing file.
    fs.add_file("C:\\x", "new");
    fs.add_file("C:\\y", "old");
    // With replace_existing and a writable target, the move overwrites it.
    EXPECT_EQ(fs.move_file("C:\\x", "C:\\y", move_flag::replace_existing), 0u);
    EXPECT_EQ(fs.content("C:\\y"), "new");
}

TEST(FakeFileSystem, LinksAreFollowedOnlyWhereWindowsFollowsThem) {
    FakeFileSystem fs;
    fs.add_file("C:\\real\\inner.txt", "inside");
    fs.add_file("C:\\target.bin", "0123456789");
    // A junction to a folder, a file symlink to a file, and a symlink whose target does not exist.
    fs.add_folder_link("C:\\walk\\junction", "C:\\real");
    fs.add_file_link("C:\\walk\\link.bin", "C:\\target.bin");
    fs.add_file_link("C:\\walk\\dangling", "C:\\gone");

    const auto listing = fs.list_folder("C:\\walk");
    ASSERT_TRUE(listing.ok());
    ASSERT_EQ(listing.value.size(), 3u);
    // The listing describes the links themselves: each has the reparse attribute, a name-surrogate
    // tag and a size of 0, and only the junction counts as a linked folder.
    for (const DirEntry& e : listing.value) {
        SCOPED_TRACE(e.name);
        EXPECT_NE(e.attributes & file_attr::reparse_point, 0u);
        EXPECT_TRUE(is_name_surrogate(e.reparse_tag));
        EXPECT_EQ(e.size, 0u); // the link's own size
        EXPECT_EQ(e.is_linked_folder(), e.name == "junction");
    }

    // Followed, the file link reports its target's 10 bytes and no reparse point; not followed, it
    // reports itself with the symlink tag.
    const auto through = fs.stat("C:\\walk\\link.bin", LinkMode::follow);
    ASSERT_TRUE(through.ok());
    EXPECT_EQ(through.value.size, 10u);
    EXPECT_FALSE(through.value.is_reparse_point());
    const auto itself = fs.stat("C:\\walk\\link.bin", LinkMode::no_follow);
    ASSERT_TRUE(itself.ok());
    EXPECT_EQ(itself.value.size, 0u);
    EXPECT_EQ(itself.value.reparse_tag, reparse_tag::symlink);

    // stat follows links by default, so the junction is a folder; seen as itself with no_follow,
    // it is not.
    const auto folder = fs.stat("C:\\walk\\junction");
    ASSERT_TRUE(folder.ok());
    EXPECT_TRUE(folder.value.is_folder());
    EXPECT_FALSE(fs.stat("C:\\walk\\junction", LinkMode::no_follow).value.is_folder());
    EXPECT_EQ(fs.read_file("C:\\walk\\junction\\inner.txt").value, "inside");
    EXPECT_EQ(fs.list_folder("C:\\walk\\junction").value.size(), 1u);
    // Following a dangling link fails as the missing target would.
    EXPECT_EQ(fs.stat("C:\\walk\\dangling").error, win_error::file_not_found);

    // Removing the junction leaves its target alone.
    ASSERT_EQ(fs.remove_folder("C:\\walk\\junction"), 0u);
    // Removing the junction removes only the link; the folder it pointed to keeps its file.
    EXPECT_EQ(fs.content("C:\\real\\inner.txt"), "inside");
}

TEST(FakeFileSystem, GeneratedContentIsCopiedAndReadWithoutBeingHeld) {
    FakeFileSystem fs;
    fs.set_chunk_size(1 << 20);
    // 64 MiB plus 3 bytes, so with 1 MiB chunks the last read returns only 3 bytes.
    const std::uint64_t size = (64ull << 20) + 3;
    // Generated content is described rather than stored, which is what lets a file this large be
    // copied and read in the test.
    fs.add_file("C:\\big.iso", Generated{size, 7});
    ASSERT_EQ(fs.copy_file("C:\\big.iso", "C:\\copy.iso", copy_flag::no_buffering, {}), 0u);
    EXPECT_EQ(fs.size_of("C:\\copy.iso"), size);

    auto a = fs.open_read("C:\\big.iso");
    auto b = fs.open_read("C:\\copy.iso");
    ASSERT_TRUE(a.ok() && b.ok());
    std::vector<char> x(1 << 20);
    std::vector<char> y(1 << 20);
    std::uint64_t total = 0;
    // Both readers advance in step, one MiB at a time, and each pair of reads must match in length
    // and bytes; the loop ends when both return 0, after which the total must equal the size.
    for (;;) {
        const auto n = a.value->read(x.data(), x.size());
        const auto m = b.value->read(y.data(), y.size());
        ASSERT_TRUE(n.ok() && m.ok());
        ASSERT_EQ(n.value, m.value);
        if (n.value == 0) {
            break;
        }
        ASSERT_EQ(0, std::memcmp(x.data(), y.data(), n.value));
        total += n.value;
    }
    EXPECT_EQ(total, size);
}

TEST(FakeFileSystem, SixteenThreadsCopyWhileHooksAndReadersRun) {
    FakeFileSystem fs;
    fs.set_chunk_size(16);
    constexpr int files = 64;
    // 64 files of 100 to 163 bytes, each filled with one letter, copied in 16-byte chunks.
    for (int i = 0; i < files; ++i) {
        fs.add_file("C:\\in\\f" + std::to_string(i),
                    std::string(100 + i, static_cast<char>('a' + i % 26)));
    }
    fs.add_folder("C:\\out");
    // A hook that every copy runs, touching the tree while other threads copy.
    fs.on_every_chunk([&](const ChunkEvent& e) { (void)fs.exists(e.to); });
    // A hook that calls fs.exists runs inside every copy's chunks, so a call back into the fake
    // from a hook must not deadlock while other threads copy.
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 16; ++w) {
        workers.emplace_back([&] {
            // next++ on the atomic hands each file index to exactly one worker; a worker stops
            // once the index it draws reaches files.
            for (int i = next++; i < files; i = next++) {
                const std::string name = "f" + std::to_string(i);
                // The progress callback also calls back into the fake, listing the shared output
                // folder while other copies write to it.
                const CopyProgress progress = [&](std::uint64_t, std::uint64_t) {
                    (void)fs.list_folder("C:\\out");
                    return CopyProgressAnswer::proceed;
                };
                EXPECT_EQ(fs.copy_file("C:\\in\\" + name, "\\\\?\\C:\\out\\" + name, 0, progress),
                          0u);
                EXPECT_EQ(fs.delete_file("C:\\in\\" + name), 0u);
            }
        });
    }
    for (auto& t : workers) {
        t.join();
    }
    // Every source was deleted after its copy, and each copy must hold exactly its source's bytes.
    EXPECT_TRUE(fs.names_in("C:\\in").empty());
    for (int i = 0; i < files; ++i) {
        EXPECT_EQ(fs.content("C:\\out\\f" + std::to_string(i)),
                  std::string(100 + i, static_cast<char>('a' + i % 26)));
    }
}

// A test that scripts a fault must be able to tell that it fired, and that a call the fault
// made fail did not succeed: the log is written as a call starts, before any fault applies.
TEST(FakeFileSystem, TheLogTellsHowCallsEndedAndFaultsTellWhetherTheyFired) {
    FakeFileSystem fs;
    fs.set_chunk_size(4);
    fs.add_file("C:\\d\\f", "0123456789"); // three chunks of 4
    fs.add_file("C:\\d\\g", "abc");
    // With a count of 1, only the first open of C:\d\f fails; the second one succeeds.
    fs.fail(FsOp::open_read, "C:\\d\\f", win_error::sharing_violation, 1);
    EXPECT_EQ(fs.open_read("C:\\d\\f").error, win_error::sharing_violation);
    auto reader = fs.open_read("C:\\d\\f");
    ASSERT_TRUE(reader.ok());
    EXPECT_EQ(fs.open_read("C:\\d\\missing").error, win_error::file_not_found);
    char buffer[16];
    // The 16-byte buffer takes the whole 10-byte file in one read, which the log records as a
    // single read call.
    EXPECT_EQ(reader.value->read(buffer, sizeof buffer).value, 10u);
    // So far only the open fault has fired.
    EXPECT_EQ(fs.faults_fired(), 1u);

    // A copy break at a chunk the copy never reaches does not fire; one it reaches does.
    fs.fail_copy_at("C:\\d\\g", 2, win_error::disk_full, test::LeftTarget::partial, 1);
    // g is 3 bytes, one chunk of 4, so chunk 2 is never reached and this fault does not fire.
    EXPECT_EQ(fs.copy_file("C:\\d\\g", "C:\\d\\g2", 0, {}), 0u);
    // f has three chunks, so the break at chunk 2 is reached and the copy fails with disk_full.
    fs.fail_copy_at("C:\\d\\f", 2, win_error::disk_full, test::LeftTarget::partial, 1);
    EXPECT_EQ(fs.copy_file("C:\\d\\f", "C:\\d\\f2", 0, {}), win_error::disk_full);
    EXPECT_EQ(fs.faults_fired(), 2u);
    // With a count of 2 only the second listing is cut, so the first stays complete and the fired
    // count stays at 2.
    fs.cut_listing("C:\\d", 1, win_error::crc, 2);
    EXPECT_TRUE(fs.list_folder("C:\\d").value.complete());
    EXPECT_EQ(fs.faults_fired(), 2u);
    EXPECT_FALSE(fs.list_folder("C:\\d").value.complete());
    EXPECT_EQ(fs.faults_fired(), 3u);

    // Each logged call records how it ended, with 0 for success; a read through an open reader
    // logs as FsOp::read, and each copy as one copy_file entry.
    std::vector<std::pair<FsOp, std::optional<std::uint32_t>>> ended;
    for (const FsCall& c : fs.calls()) {
        ended.emplace_back(c.op, c.result);
    }
    const std::vector<std::pair<FsOp, std::optional<std::uint32_t>>> expected{
        {FsOp::open_read, win_error::sharing_violation},
        {FsOp::open_read, 0u},
        {FsOp::open_read, win_error::file_not_found},
        {FsOp::read, 0u},
        {FsOp::copy_file, 0u},
        {FsOp::copy_file, win_error::disk_full},
        {FsOp::list_folder, 0u},
        {FsOp::list_folder, 0u}, // cut short, but the call itself succeeded
    };
    EXPECT_EQ(ended, expected);
    // The broken copy left its first chunk, still a part of the generated or plain source.
    EXPECT_EQ(fs.content("C:\\d\\f2"), "0123");
}

TEST(FakeFileSystem, ChunksPerSourceAndGeneratedContentDescribed) {
    FakeFileSystem fs;
    fs.set_chunk_size(4);
    fs.add_file("C:\\small", "0123456789");
    fs.add_file("C:\\big", Generated{1000, 5});
    // A per-source chunk size, matched across prefix and case, overrides the global 4 for C:\big
    // only.
    fs.set_chunk_size("\\\\?\\C:\\BIG", 500);
    const auto chunks_of = [&](const std::string& from, const std::string& to) {
        std::vector<std::uint64_t> seen;
        const CopyProgress progress = [&](std::uint64_t, std::uint64_t done) {
            seen.push_back(done);
            return CopyProgressAnswer::proceed;
        };
        EXPECT_EQ(fs.copy_file(from, to, 0, progress), 0u);
        return seen;
    };
    // 1000 bytes in 500-byte chunks: progress at 0, after the first chunk and at the end.
    EXPECT_EQ(chunks_of("C:\\big", "C:\\big2"), (std::vector<std::uint64_t>{0, 500, 1000}));
    // The global chunk size still applies to other sources: 10 bytes as 4, 4 and 2.
    EXPECT_EQ(chunks_of("C:\\small", "C:\\small2"), (std::vector<std::uint64_t>{0, 4, 8, 10}));

    // A copy of generated content is still described by the same Generated; a plain file's copy
    // and a missing path have no description.
    EXPECT_EQ(fs.generated_content("C:\\big2"), (Generated{1000, 5}));
    EXPECT_EQ(fs.generated_content("C:\\small2"), std::nullopt);
    EXPECT_EQ(fs.generated_content("C:\\none"), std::nullopt);
    // Read at any offset, the bytes are those of the whole content.
    const std::optional<std::string> whole = fs.content("C:\\big");
    ASSERT_TRUE(whole.has_value());
    // Offsets 0, 3, 8 and 997 include the file's last three bytes, 997 to 999, so generated_bytes
    // must match the whole content wherever a read starts.
    for (const std::uint64_t offset : {0u, 3u, 8u, 997u}) {
        unsigned char part[3];
        test::generated_bytes(5, offset, part, 3);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(part), 3), whole->substr(offset, 3))
            << offset;
    }
}

} // namespace
} // namespace kestrin
