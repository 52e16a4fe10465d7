// Places where a job could end "done" without having done everything, or where the planner's
// own mends left a gap: a listing that breaks off, the merge rule leaking into later sources, a
// folder landing on a planned file, the buffered retry of a refused unbuffered copy, partial
// targets left by a broken copy, and a fault inside the copy's progress callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "engine/copy_file.hpp"
#include "engine/inspect.hpp"
#include "engine/planner_checks.hpp"
#include "engine/planner_scan.hpp"
#include "engine_fixture.hpp"

namespace kestrin {
namespace {

using test::EngineFixture;
using test::FsCall;
using test::FsOp;
using test::Generated;
using test::LeftTarget;

constexpr std::uint32_t DATA_ERROR = win_error::crc;
constexpr std::uint64_t LARGE = 64ull * 1024 * 1024; // copied unbuffered

struct Fixture : EngineFixture {
    JobPtr job;

    Fixture() { system.set_message(DATA_ERROR, "Data error (cyclic redundancy check).\r\n"); }

    ScanResult scan(Op op, std::vector<std::string> sources, std::string dest) {
        job = make_job(op, std::move(sources), std::move(dest));
        return scan_sources(*job, host);
    }

    static std::vector<std::string> dsts(const ScanResult& r) {
        std::vector<std::string> out;
        for (const PlanEntry& e : r.output.entries) {
            out.push_back(e.dst);
        }
        return out;
    }

    // The flags of every copy call, in order.
    [[nodiscard]] std::vector<std::uint32_t> copy_flags() const {
        std::vector<std::uint32_t> out;
        for (const FsCall& c : fs.calls()) {
            if (c.op == FsOp::copy_file) {
                out.push_back(c.flags);
            }
        }
        return out;
    }
};

bool fails_if_exists(std::uint32_t flags) {
    return (flags & copy_flag::fail_if_exists) != 0;
}

// ---- a folder listing that breaks off

TEST(Corrections, AListingThatBreaksOffIsReportedAndWhatItGaveIsStillPlanned) {
    Fixture f;
    f.fs.add_file("C:\\S\\a.txt", "a");
    f.fs.add_file("C:\\S\\b.txt", "b");
    f.fs.add_file("C:\\S\\sub\\c.txt", "c");
    f.fs.add_file("C:\\S\\z.txt", "z");
    // The listing order is a.txt, b.txt, sub, z.txt: it breaks off after the first two.
    f.fs.cut_listing("\\\\?\\C:\\S", 2, DATA_ERROR);
    const ScanResult r = f.scan(Op::copy, {"C:\\S"}, "D:\\T");
    ASSERT_EQ(r.status, PlanStatus::proceed);
    EXPECT_EQ(Fixture::dsts(r), (std::vector<std::string>{"D:\\T\\S\\a.txt", "D:\\T\\S\\b.txt"}));
    EXPECT_EQ(job_errors(*f.job),
              std::vector<std::string>{
                  "Can't read folder C:\\S: Data error (cyclic redundancy check). (os error 23)"});

    // A subfolder whose listing breaks off is reported by its own path; the walk goes on.
    Fixture g;
    g.fs.add_file("C:\\S\\sub\\c.txt", "c");
    g.fs.add_file("C:\\S\\sub\\d.txt", "d");
    g.fs.add_file("C:\\S\\y\\e.txt", "e");
    g.fs.cut_listing("C:\\S\\sub", 0, DATA_ERROR);
    const ScanResult s = g.scan(Op::copy, {"C:\\S"}, "D:\\T");
    EXPECT_EQ(Fixture::dsts(s), std::vector<std::string>{"D:\\T\\S\\y\\e.txt"});
    EXPECT_EQ(job_errors(*g.job),
              std::vector<std::string>{"Can't read folder C:\\S\\sub: Data error (cyclic "
                                       "redundancy check). (os error 23)"});
}

TEST(Corrections, SourceInspectionKeepsCountingWhatABrokenListingGave) {
    Fixture f;
    f.fs.add_file("C:\\S\\a.txt", "aa");
    f.fs.add_file("C:\\S\\b.txt", "bbb");
    f.fs.cut_listing("C:\\S", 1, DATA_ERROR);
    const SourceInfo info = inspect_path(f.fs, "C:\\S");
    EXPECT_TRUE(info.exists);
    EXPECT_EQ(info.files, 1u);
    EXPECT_EQ(info.size, 2u);
}

// ---- the merge rule belongs to one source

TEST(Corrections, AFileSourceAfterAMergedFolderMeetsTheUsersFileAsAConflict) {
    Fixture f;
    f.fs.add_file("C:\\near\\S\\f.txt", "near");
    f.fs.add_file("D:\\far\\S\\g.txt", "far");
    f.fs.add_file("D:\\other\\u.txt", "mine");
    f.fs.add_file("C:\\T\\u.txt", "the user's");
    const ScanResult r =
        f.scan(Op::move, {"C:\\near\\S", "D:\\far\\S", "D:\\other\\u.txt"}, "C:\\T");
    EXPECT_EQ(f.job->instant.load(), 1u); // C:\near\S went whole
    // The user's file stays a conflict for the checks that follow, not a reason for a new name.
    EXPECT_EQ(Fixture::dsts(r), (std::vector<std::string>{"C:\\T\\S\\g.txt", "C:\\T\\u.txt"}));
}

// ---- no folder takes a planned file's target

TEST(Corrections, AFolderNeverTakesTheTargetOfAPlannedFile) {
    {
        // Two merged folders, one holding a file "sub", the other a folder "sub".
        Fixture f;
        f.fs.add_file("C:\\a\\S\\sub", "file sub");
        f.fs.add_file("D:\\b\\S\\sub\\x.txt", "x");
        const ScanResult r = f.scan(Op::copy, {"C:\\a\\S", "D:\\b\\S"}, "E:\\dst");
        EXPECT_EQ(Fixture::dsts(r),
                  (std::vector<std::string>{"E:\\dst\\S\\sub", "E:\\dst\\S\\sub (2)\\x.txt"}));
        EXPECT_EQ(r.output.entries[1].name, "S\\sub (2)\\x.txt");
        EXPECT_EQ(r.output.create_dirs,
                  (std::vector<std::string>{"E:\\dst\\S", "E:\\dst\\S", "E:\\dst\\S\\sub (2)"}));
    }
    {
        // The numbered name skips what the disk and the plan already hold.
        Fixture f;
        f.fs.add_file("C:\\a\\S\\sub", "file sub");
        f.fs.add_file("C:\\a\\S\\sub (3)", "file sub 3");
        f.fs.add_file("D:\\b\\S\\sub\\x.txt", "x");
        f.fs.add_folder("E:\\dst\\S\\sub (2)");
        const ScanResult r = f.scan(Op::copy, {"C:\\a\\S", "D:\\b\\S"}, "E:\\dst");
        EXPECT_EQ(Fixture::dsts(r),
                  (std::vector<std::string>{"E:\\dst\\S\\sub", "E:\\dst\\S\\sub (3)",
                                            "E:\\dst\\S\\sub (4)\\x.txt"}));
    }
    {
        // A file brought in by a whole-folder rename is this job's too.
        Fixture f;
        f.fs.add_file("C:\\near\\S\\sub", "file sub");
        f.fs.add_file("D:\\far\\S\\sub\\x.txt", "x");
        f.fs.add_folder("C:\\T");
        const ScanResult r = f.scan(Op::move, {"C:\\near\\S", "D:\\far\\S"}, "C:\\T");
        EXPECT_EQ(f.job->instant.load(), 1u);
        EXPECT_EQ(Fixture::dsts(r), std::vector<std::string>{"C:\\T\\S\\sub (2)\\x.txt"});
    }
    {
        // The other way round a file already gives way to a planned folder.
        Fixture f;
        f.fs.add_file("C:\\a\\S\\sub\\x.txt", "x");
        f.fs.add_file("D:\\b\\S\\sub", "file sub");
        const ScanResult r = f.scan(Op::copy, {"C:\\a\\S", "D:\\b\\S"}, "E:\\dst");
        EXPECT_EQ(Fixture::dsts(r),
                  (std::vector<std::string>{"E:\\dst\\S\\sub\\x.txt", "E:\\dst\\S\\sub (2)"}));
    }
}

TEST(Corrections, MergedFolderAndFileOfOneNameBothArriveWhole) {
    Fixture f;
    f.fs.add_file("C:\\a\\S\\sub", "file sub");
    f.fs.add_file("D:\\b\\S\\sub\\x.txt", "x");
    f.job = f.make_job(Op::copy, {"C:\\a\\S", "D:\\b\\S"}, "E:\\dst", false, Conflict::skip);
    ASSERT_EQ(plan_job(*f.job, f.host).status, PlanStatus::proceed);
    EXPECT_TRUE(job_errors(*f.job).empty());
    for (const FileItemPtr& item : *job_files(*f.job)) {
        copy_file(*f.job, *item, f.host, f.buffers);
        EXPECT_EQ(item->state.load(), FileState::done) << item->name;
    }
    EXPECT_EQ(f.fs.content("E:\\dst\\S\\sub"), "file sub");
    EXPECT_EQ(f.fs.content("E:\\dst\\S\\sub (2)\\x.txt"), "x");
}

// ---- the buffered retry of a refused unbuffered copy

struct LargeCopy : Fixture {
    FileItemPtr item;

    explicit LargeCopy(bool overwrite = false) {
        fs.set_chunk_size(16u << 20);
        fs.add_file("C:\\big.bin", Generated{LARGE, 9});
        fs.add_folder("D:\\dst");
        job = make_job(Op::copy, {"C:\\big.bin"}, "D:\\dst");
        item = test::install_items(*job, {PlanEntry{"C:\\big.bin", "D:\\dst\\big.bin", "big.bin",
                                                    LARGE, true, overwrite}})[0];
    }
};

TEST(Corrections, TheBufferedRetryReplacesWhatTheRefusedAttemptLeft) {
    for (const std::uint32_t code :
         {win_error::invalid_function, win_error::not_supported, win_error::invalid_parameter}) {
        for (const std::uint64_t chunk : {0u, 1u, 2u}) {
            SCOPED_TRACE(testing::Message() << "code " << code << " chunk " << chunk);
            LargeCopy f;
            f.fs.fail_copy_at("\\\\?\\C:\\big.bin", chunk, code, LeftTarget::partial, 1);
            copy_file(*f.job, *f.item, f.host, f.buffers);
            EXPECT_EQ(f.item->state.load(), FileState::done) << item_error(*f.item).value_or("");
            EXPECT_EQ(f.fs.size_of("D:\\dst\\big.bin"), LARGE);
            const std::vector<std::uint32_t> flags = f.copy_flags();
            ASSERT_EQ(flags.size(), 2u);
            EXPECT_TRUE(fails_if_exists(flags[0]));
            EXPECT_FALSE(fails_if_exists(flags[1])); // it replaces the attempt's own leftover
            EXPECT_EQ(flags[1] & copy_flag::no_buffering, 0u);
        }
    }
}

TEST(Corrections, TheBufferedRetryStillRefusesAFileThatWasThereBefore) {
    {
        // Refused before the target was touched, with the user's file in place: the retry keeps
        // the no-replace rule and the user's file stays.
        LargeCopy f;
        f.fs.add_file("D:\\dst\\big.bin", "the user's");
        f.fs.fail(FsOp::copy_file, "C:\\big.bin", win_error::invalid_parameter, 1);
        copy_file(*f.job, *f.item, f.host, f.buffers);
        EXPECT_EQ(f.item->state.load(), FileState::failed);
        EXPECT_EQ(item_error(*f.item), "The file exists.");
        EXPECT_EQ(f.fs.content("D:\\dst\\big.bin"), "the user's");
        const std::vector<std::uint32_t> flags = f.copy_flags();
        ASSERT_EQ(flags.size(), 2u);
        EXPECT_TRUE(fails_if_exists(flags[1]));
        // Nor may a later attempt claim it.
        EXPECT_FALSE(f.item->target_ours.load());
    }
    {
        // The refused attempt left nothing: the retry needs no permission to replace.
        LargeCopy f;
        f.fs.fail_copy_at("C:\\big.bin", 1, win_error::invalid_parameter, LeftTarget::removed, 1);
        copy_file(*f.job, *f.item, f.host, f.buffers);
        EXPECT_EQ(f.item->state.load(), FileState::done);
        const std::vector<std::uint32_t> flags = f.copy_flags();
        ASSERT_EQ(flags.size(), 2u);
        EXPECT_TRUE(fails_if_exists(flags[1]));
    }
    {
        // A read-only leftover of the refused attempt is cleared before it is replaced.
        LargeCopy f;
        f.fs.put_attributes("C:\\big.bin", file_attr::readonly);
        f.fs.fail_copy_at("C:\\big.bin", 1, win_error::not_supported, LeftTarget::partial, 1);
        copy_file(*f.job, *f.item, f.host, f.buffers);
        EXPECT_EQ(f.item->state.load(), FileState::done) << item_error(*f.item).value_or("");
        EXPECT_EQ(f.fs.size_of("D:\\dst\\big.bin"), LARGE);
    }
}

// ---- a copy that breaks off midway leaves a target that only this item may replace

TEST(Corrections, APartialTargetLeftByABrokenCopyIsReplacedByTheNextAttempt) {
    Fixture f;
    f.fs.set_chunk_size(4);
    f.fs.add_file("C:\\src\\a.txt", "0123456789abcdef");
    f.fs.add_folder("D:\\dst");
    f.job = f.make_job(Op::move, {"C:\\src\\a.txt"}, "D:\\dst");
    const FileItemPtr item = test::install_items(
        *f.job, {PlanEntry{"C:\\src\\a.txt", "D:\\dst\\a.txt", "a.txt", 16, true}})[0];
    f.fs.fail_copy_at("C:\\src\\a.txt", 3, win_error::disk_full, LeftTarget::partial, 1);
    copy_file(*f.job, *item, f.host, f.buffers);
    EXPECT_EQ(item->state.load(), FileState::failed);
    EXPECT_EQ(item_error(*item), "There is not enough space on the disk.");
    EXPECT_EQ(f.fs.content("D:\\dst\\a.txt"), "01234567"); // two chunks made it
    EXPECT_EQ(f.fs.content("C:\\src\\a.txt"), "0123456789abcdef");

    item->state = FileState::pending; // what a retry does
    copy_file(*f.job, *item, f.host, f.buffers);
    EXPECT_EQ(item->state.load(), FileState::done) << item_error(*item).value_or("");
    EXPECT_EQ(f.fs.content("D:\\dst\\a.txt"), "0123456789abcdef");
    EXPECT_FALSE(f.fs.exists("C:\\src\\a.txt"));
}

TEST(Corrections, AFileThatAppearedAtTheTargetIsNeverClaimed) {
    struct Case {
        const char* why;
        std::uint64_t chunk; // the copy breaks while writing this chunk
        LeftTarget left;
    };
    // Broken before the system called back: nothing proves the file there is this copy's.
    // Broken after, but the system removed what it wrote: there is nothing to claim.
    const Case cases[] = {{"before the first callback", 0, LeftTarget::partial},
                          {"leftover removed", 2, LeftTarget::removed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Fixture f;
        f.fs.set_chunk_size(4);
        f.fs.add_file("C:\\src\\a.txt", "0123456789abcdef");
        f.fs.add_folder("D:\\dst");
        f.job = f.make_job(Op::copy, {"C:\\src\\a.txt"}, "D:\\dst");
        const FileItemPtr item = test::install_items(
            *f.job, {PlanEntry{"C:\\src\\a.txt", "D:\\dst\\a.txt", "a.txt", 16, true}})[0];
        f.fs.fail_copy_at("C:\\src\\a.txt", c.chunk, win_error::disk_full, c.left, 1);
        copy_file(*f.job, *item, f.host, f.buffers);
        EXPECT_EQ(item->state.load(), FileState::failed);
        EXPECT_FALSE(item->target_ours.load());

        // Someone else's file now sits at the target: the retry refuses it.
        f.fs.add_file("D:\\dst\\a.txt", "someone else's");
        item->state = FileState::pending;
        copy_file(*f.job, *item, f.host, f.buffers);
        EXPECT_EQ(item->state.load(), FileState::failed);
        EXPECT_EQ(item_error(*item), "The file exists.");
        EXPECT_EQ(f.fs.content("D:\\dst\\a.txt"), "someone else's");
    }
}

// ---- a fault inside the copy's progress callback

TEST(Corrections, AFaultInsideTheProgressCallbackStopsTheCopyAndIsKept) {
    Fixture f;
    f.fs.add_file("C:\\a.txt", "a");
    f.job = f.make_job(Op::copy, {"C:\\a.txt"}, "D:\\dst");
    const FileItemPtr item =
        test::install_items(*f.job, {PlanEntry{"C:\\a.txt", "D:\\dst\\a.txt", "a.txt", 1}})[0];
    CopyContext ctx{*f.job, *item, false, {}};

    EXPECT_EQ(guard_progress(ctx, [] { return CopyProgressAnswer::proceed; }),
              CopyProgressAnswer::proceed);
    EXPECT_FALSE(ctx.fault);

    EXPECT_EQ(
        guard_progress(
            ctx, []() -> CopyProgressAnswer { throw std::runtime_error("the pause wait broke"); }),
        CopyProgressAnswer::cancel);
    ASSERT_TRUE(ctx.fault);
    EXPECT_EQ(fault_text(ctx.fault), "The copy stopped unexpectedly: the pause wait broke");

    EXPECT_EQ(guard_progress(ctx, []() -> CopyProgressAnswer { throw 7; }),
              CopyProgressAnswer::cancel);
    EXPECT_EQ(fault_text(ctx.fault), "The copy stopped unexpectedly");

    // The callback itself notes that the system has called back.
    CopyContext fresh{*f.job, *item, false, {}};
    EXPECT_EQ(copy_progress(fresh, 1, 0), CopyProgressAnswer::proceed);
    EXPECT_TRUE(fresh.started);
    EXPECT_FALSE(fresh.fault);
}

} // namespace
} // namespace kestrin
