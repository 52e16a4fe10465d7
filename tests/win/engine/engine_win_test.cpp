// A real tree (nested folders, empty files and folders, a 70 MiB file, non-ASCII names, paths
// longer than 260 characters) copied and moved through the Win32 backend with verification:
// the copies are compared byte for byte, a move leaves no source file behind, and nothing
// outside the transfer is touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/copy_file.hpp"
#include "engine/drives.hpp"
#include "engine/inspect.hpp"
#include "engine/job.hpp"
#include "engine/job_host.hpp"
#include "engine/planner_scan.hpp"
#include "support/win_scratch.hpp"
#include "sys/os_helpers.hpp"
#include "sys/win32/backend.hpp"
#include "util/path.hpp"

namespace kestrin {
namespace {

// A job host that never makes a job wait and ignores dirty marks and finished jobs, so scanning
// and copying run straight through on the test thread.
class QuietHost final : public JobHost {
public:
    bool must_wait(const Job& /*job*/) override { return false; }
    void mark_dirty() override {}
    void job_finished(const std::shared_ptr<Job>& /*job*/) override {}
};

// Setup, the engine and every check go through this one real Win32 file system, so they all see
// the same files.
const FileSystem& fs() {
    return win32::real_file_system();
}

using test::files_below;
using test::pattern;
using test::remove_tree;
using test::test_tmp_dir;
using test::write_file_at;

// Every folder below a folder, as relative paths.
std::vector<std::string> folders_below(const std::string& root) {
    std::vector<std::string> out;
    // The stack starts with the empty relative path, which stands for the root itself: it is
    // listed but never added to the result.
    std::vector<std::string> stack{""};
    while (!stack.empty()) {
        const std::string rel = stack.back();
        stack.pop_back();
        // Paths go through long_path because the deep folders of the fixture are longer than 260
        // characters.
        const auto listing = fs().list_folder(long_path(rel.empty() ? root : root + "\\" + rel));
        // A folder that cannot be listed is skipped, together with everything below it, so the
        // comparison that uses this result shows the gap.
        if (!listing) {
            continue;
        }
        for (const DirEntry& e : listing.value) {
            if (e.is_directory()) {
                const std::string child = rel.empty() ? e.name : rel + "\\" + e.name;
                out.push_back(child);
                stack.push_back(child);
            }
        }
    }
    // The stack visits folders depth first, in listing order, so the result is sorted to make two
    // trees comparable with ==; a root holding a\b and c gives {"a", "a\b", "c"}.
    std::sort(out.begin(), out.end());
    return out;
}

class EngineOnRealFiles : public ::testing::Test {
protected:
    // Each test works in its own folder on each volume, named after the test; removing them first
    // clears what an earlier, aborted run of the same test left behind.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        scratch_ = test_tmp_dir() + "\\win_engine\\" + info->name();
        // A second volume: the Wine prefix's C: drive.
        other_ = std::string("C:\\kestrin-win-engine\\") + info->name();
        remove_tree(fs(), scratch_);
        remove_tree(fs(), other_);
        ASSERT_EQ(create_folders(fs(), long_path(scratch_)), 0u);
        ASSERT_EQ(create_folders(fs(), long_path(other_)), 0u);

        src_ = scratch_ + "\\Quelle \xC3\xBC";
        // Folder names that push the deepest path well past 260 characters.
        std::string deep = src_;
        // Each of the five segments is a backslash, 55 copies of one letter (k, l, m, n, o in
        // turn) and a digit, 57 characters, so the deepest folder lies 285 characters below src_.
        for (int i = 0; i < 5; ++i) {
            deep += "\\" + std::string(55, static_cast<char>('k' + i)) + std::to_string(i);
        }
        // Relative path to contents: the expected result of every files_below comparison,
        // including empty files.
        tree_ = {
            {"top.txt", "top level\r\n"},
            {"empty.txt", ""},
            {"nested\\a\\b\\c\\deep.bin", pattern(300'000, 1)},
            {"nested\\a\\sibling.txt", "sibling"},
            {"\xC3\x9Cnic\xC3\xB6"
             "de\\\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt",
             "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF"},
            {"nested\\empty-in-nest.dat", ""},
            {deep.substr(src_.size() + 1) + "\\long \xCE\xA9 name.txt", pattern(5000, 2)},
            {"big.bin", pattern(70u * 1024 * 1024, 3)},
        };
        // This guards that the deepest file's full path really exceeds the 260-character limit.
        ASSERT_GT(deep.size() + 20, 260u);
        for (const auto& [rel, data] : tree_) {
            write_file_at(fs(), src_ + "\\" + rel, data);
        }
        // The tree holds only files, so the empty folder is made separately; only the
        // folders_below comparisons can see it.
        ASSERT_EQ(create_folders(fs(), long_path(src_ + "\\empty folder")), 0u);
        // Bystanders that the transfer must not touch.
        write_file_at(fs(), scratch_ + "\\bystander.txt", "leave me");
        write_file_at(fs(), other_ + "\\dest\\already.txt", "was here before");
    }

    // Both roots are removed again, the second volume's too, so no test leaves files on C:.
    void TearDown() override {
        remove_tree(fs(), scratch_);
        remove_tree(fs(), other_);
    }

    EngineContext context() const {
        EngineContext ctx;
        ctx.fs = &win32::real_file_system();
        ctx.volumes = &win32::real_volumes();
        ctx.system = &win32::real_system();
        return ctx;
    }

    // Scans, creates the folders and transfers every planned file with verification.
    JobPtr transfer(Op op, const std::string& dest) {
        // One source, src_, with conflicts set to ask and verification on.
        const JobPtr job =
            new_job(context(), 1, op, {src_}, dest, "app", Conflict::ask, /*verify=*/true, 0);
        ScanResult scan = scan_sources(*job, host_);
        EXPECT_EQ(scan.status, PlanStatus::proceed) << scan.error;
        EXPECT_TRUE(job_errors(*job).empty());
        // The scan only plans the folders; they are created before any file is copied into them.
        for (const std::string& dir : scan.output.create_dirs) {
            EXPECT_EQ(create_folders(fs(), long_path(dir)), 0u) << dir;
        }
        auto list = std::make_shared<FileList>();
        for (const PlanEntry& e : scan.output.entries) {
            list->push_back(make_file_item(e));
        }
        // The list is installed on the job before the first copy_file call, which takes its items
        // from that list.
        install_files(*job, list);
        for (const FileItemPtr& item : *list) {
            copy_file(*job, *item, host_, buffers_);
            EXPECT_EQ(item->state.load(), FileState::done)
                << item->name << ": " << item_error(*item).value_or("");
            // done equal to size shows every byte of the file was counted, for big.bin all
            // 73,400,320 bytes.
            EXPECT_EQ(item->done.load(), item->size);
        }
        return job;
    }

    QuietHost host_;
    VerifyBuffers buffers_; // kept across the files, as a copying thread keeps them
    std::string scratch_;
    std::string other_;
    std::string src_;
    std::map<std::string, std::string> tree_;
};

TEST_F(EngineOnRealFiles, CopyWithVerificationReproducesTheTreeByteForByte) {
    const std::string dest = other_ + "\\dest";
    transfer(Op::copy, dest);
    const std::string copied = dest + "\\Quelle \xC3\xBC";
    EXPECT_EQ(files_below(fs(), copied), tree_);
    // Comparing folders as well catches the empty folder, which files_below cannot show.
    EXPECT_EQ(folders_below(copied), folders_below(src_)); // empty folders too
    EXPECT_EQ(files_below(fs(), src_), tree_);             // the sources stay
    EXPECT_EQ(fs().read_file(long_path(scratch_ + "\\bystander.txt")).value, "leave me");
    EXPECT_EQ(fs().read_file(long_path(dest + "\\already.txt")).value, "was here before");
}

// scratch_ is the parent of src_, so the destination name equals the source's; the engine writes a
// "- Copy" folder beside it instead.
TEST_F(EngineOnRealFiles, CopyIntoTheSourcesOwnFolderMakesANamedCopy) {
    transfer(Op::copy, scratch_);
    EXPECT_EQ(files_below(fs(), scratch_ + "\\Quelle \xC3\xBC - Copy"), tree_);
    EXPECT_EQ(files_below(fs(), src_), tree_);
}

TEST_F(EngineOnRealFiles, MoveToAnotherVolumeLeavesNoSourceFile) {
    const std::string dest = other_ + "\\dest";
    // Taken before the move, as the folder set expected at the destination.
    const auto folders = folders_below(src_);
    const JobPtr job = transfer(Op::move, dest);
    // Across volumes no source is moved by a rename: instant stays 0, whereas a move on one volume
    // counts 1.
    EXPECT_EQ(job->instant.load(), 0u);
    EXPECT_EQ(files_below(fs(), dest + "\\Quelle \xC3\xBC"), tree_);
    EXPECT_EQ(folders_below(dest + "\\Quelle \xC3\xBC"), folders);
    EXPECT_TRUE(files_below(fs(), src_).empty()); // only emptied folders remain for the clean-up
    EXPECT_EQ(fs().read_file(long_path(scratch_ + "\\bystander.txt")).value, "leave me");
    EXPECT_EQ(fs().read_file(long_path(dest + "\\already.txt")).value, "was here before");
}

// On one volume the scan itself completes the move: no entries are planned, and src_ no longer
// exists afterwards.
TEST_F(EngineOnRealFiles, MoveOnOneVolumeIsOneRename) {
    const std::string dest = scratch_ + "\\moved here";
    const JobPtr job = new_job(context(), 1, Op::move, {src_}, dest, "app", Conflict::ask, true, 0);
    const ScanResult scan = scan_sources(*job, host_);
    ASSERT_EQ(scan.status, PlanStatus::proceed);
    EXPECT_TRUE(scan.output.entries.empty());
    EXPECT_EQ(job->instant.load(), 1u);
    EXPECT_EQ(files_below(fs(), dest + "\\Quelle \xC3\xBC"), tree_);
    EXPECT_FALSE(path_exists(fs(), src_));
}

// The destination already holds top.txt and conflicts are set to ask, so the hand-built item
// fails, and the existing file and the source both keep their contents.
TEST_F(EngineOnRealFiles, ACopyNeverReplacesAFileItMayNotOverwrite) {
    const std::string dest = other_ + "\\dest";
    write_file_at(fs(), dest + "\\Quelle \xC3\xBC\\top.txt", "the user's own file");
    const JobPtr job = new_job(context(), 1, Op::move, {src_ + "\\top.txt"},
                               dest + "\\Quelle \xC3\xBC", "app", Conflict::ask, true, 0);
    auto list = std::make_shared<FileList>();
    list->push_back(
        make_file_item(PlanEntry{src_ + "\\top.txt", dest + "\\Quelle \xC3\xBC\\top.txt", "top.txt",
                                 tree_["top.txt"].size(), true}));
    install_files(*job, list);
    copy_file(*job, *list->front(), host_, buffers_);
    EXPECT_EQ(list->front()->state.load(), FileState::failed);
    EXPECT_EQ(fs().read_file(long_path(dest + "\\Quelle \xC3\xBC\\top.txt")).value,
              "the user's own file");
    EXPECT_EQ(fs().read_file(long_path(src_ + "\\top.txt")).value, tree_["top.txt"]);
}

TEST_F(EngineOnRealFiles, InspectionCountsTheTreeFromItsListings) {
    std::uint64_t total = 0;
    std::uint64_t largest = 0;
    // The totals come from tree_: 8 files, the largest being big.bin at 70 MiB; the empty folder
    // adds no file.
    for (const auto& [rel, data] : tree_) {
        total += data.size();
        largest = std::max<std::uint64_t>(largest, data.size());
    }
    const auto infos = inspect_paths(fs(), {src_, src_ + "\\top.txt", scratch_ + "\\none"});
    ASSERT_EQ(infos.size(), 3u);
    EXPECT_EQ(infos[0],
              (SourceInfo{src_, "Quelle \xC3\xBC", true, true, total, tree_.size(), largest}));
    EXPECT_EQ(infos[1], (SourceInfo{src_ + "\\top.txt", "top.txt", false, true,
                                    tree_["top.txt"].size(), 1, tree_["top.txt"].size()}));
    // A path that does not exist still gets an entry, in the same position as its request, marked
    // as not existing.
    EXPECT_FALSE(infos[2].exists);
}

TEST(DriveSurveyOnWine, TheSystemDriveIsAFixedNtfsDisk) {
    const auto drives = enumerate_drives(win32::real_volumes(), win32::real_system());
    const auto c = std::find_if(drives.begin(), drives.end(),
                                [](const DriveInfo& d) { return d.root == "C:\\"; });
    ASSERT_NE(c, drives.end());
    EXPECT_EQ(c->letter, "C");
    EXPECT_EQ(c->fs, "NTFS");
    EXPECT_EQ(c->kind, DriveKind::ssd);
    EXPECT_FALSE(c->label.empty());
    EXPECT_GT(c->total, 0u);
    const DriveBrief brief = drive_brief(win32::real_volumes(), win32::real_system(), "C:\\");
    EXPECT_EQ(brief.root, "C:\\");
    EXPECT_EQ(brief.kind, DriveKind::ssd);
}

} // namespace
} // namespace kestrin
