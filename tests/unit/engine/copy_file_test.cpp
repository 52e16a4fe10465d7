/*
 * Exercises copy_file one file item at a time through the engine fixture's fake file system, which
 * splits copies into chunks, logs every call, can fail or intercept calls and fires callbacks at a
 * chosen chunk. Each test builds a job, installs plan entries as items, runs copy_file and then
 * checks the item's state, done count and error text against the files left in the fake. Skip,
 * cancel and pause are raised from those chunk callbacks or intercepts. The pause tests run the
 * copy on a second thread and release it with notify_job. The later tests cover the unbuffered
 * size threshold and its retry, same-volume renames, read-only files, verification and the
 * per-thread VerifyBuffers pair.
 */
#include "engine/copy_file.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.hpp"

namespace kestrin {
namespace {

using test::ChunkEvent;
using test::EngineFixture;
using test::FsCall;
using test::FsOp;
using test::Generated;

const std::string CONTENT = "0123456789abcdefghijklmnopqrstuvwxyz"; // 36 bytes, 9 chunks of 4

// 64 MiB: files from this size on are copied unbuffered. Written out rather than taken from the
// engine, so that a wrong constant there fails here.
constexpr std::uint64_t UNBUFFERED_FROM = 67'108'864;

// Polls (bounded) until `cond` holds; answers whether it did.
template <typename F> bool eventually(F cond) {
    // Polls 20000 times with a 1 ms sleep, so it waits at least about 20 seconds; the check after
    // the loop lets a condition that turns true during the last sleep still count.
    for (int i = 0; i < 20000; ++i) {
        if (cond()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return cond();
}

// Adds one installed item to the engine fixture so that each test needs only setup, optional hooks
// and run.
struct CopyFixture : EngineFixture {
    JobPtr job;
    FileItemPtr item;

    // One file C:\src\a.bin -> <dst_folder>\a.bin (cross-volume when the drives differ).
    void setup(Op op, bool verify, const std::string& dst_folder = "D:\\dst",
               bool overwrite = false) {
        // With 4-byte chunks, the callback for chunk n fires once 4n bytes have been reported,
        // e.g. 16 bytes at chunk 4 and 8 at chunk 2, which the pause tests poll for.
        fs.set_chunk_size(4);
        fs.add_file("C:\\src\\a.bin", CONTENT);
        fs.add_folder(dst_folder);
        job = make_job(op, {"C:\\src\\a.bin"}, dst_folder, verify);
        // Only the drive letter is compared: D:\dst makes the entry cross-volume (a real copy),
        // while C:\dst makes it same-volume, which for a move takes the rename path.
        const bool cross = dst_folder[0] != 'C';
        item = test::install_items(*job, {PlanEntry{"C:\\src\\a.bin", dst_folder + "\\a.bin",
                                                    "a.bin", CONTENT.size(), cross, overwrite}})[0];
    }

    // Uses the fixture's own buffers, so successive runs in one test share the same verification
    // pair.
    void run() { copy_file(*job, *item, host, buffers); }

    // Answers whether any call of that kind appears anywhere in the fake's log, including calls
    // made by an earlier run in the same fixture.
    [[nodiscard]] bool called(FsOp op) const {
        for (const FsCall& c : fs.calls()) {
            if (c.op == op) {
                return true;
            }
        }
        return false;
    }
};

// Verification is on here, so the item only reaches done after the read-back of the target matched
// the source.
TEST(CopyFile, CopiesAFileAcrossVolumes) {
    CopyFixture f;
    f.setup(Op::copy, true);
    f.run();
    EXPECT_EQ(f.item->state.load(), FileState::done);
    EXPECT_EQ(f.item->done.load(), CONTENT.size());
    EXPECT_EQ(f.fs.content("D:\\dst\\a.bin"), CONTENT);
    EXPECT_EQ(f.fs.content("C:\\src\\a.bin"), CONTENT); // a copy leaves the source
    EXPECT_FALSE(item_error(*f.item).has_value());
}

TEST(CopyFile, MovesAcrossVolumesAndRemovesTheSource) {
    CopyFixture f;
    f.setup(Op::move, true);
    f.run();
    EXPECT_EQ(f.item->state.load(), FileState::done);
    EXPECT_EQ(f.fs.content("D:\\dst\\a.bin"), CONTENT);
    EXPECT_FALSE(f.fs.exists("C:\\src\\a.bin"));
}

// Callbacks are keyed by the path as the engine hands it to the file system, which here carries
// the long-path prefix. A skip in mid-copy leaves the item skipped with its progress reset to zero
// and its skip request consumed, deletes the partial target and, since the move never finished,
// keeps the source.
TEST(CopyFile, SkipAtAChosenChunkAbortsTheCopy) {
    CopyFixture f;
    f.setup(Op::move, false);
    f.fs.on_chunk("\\\\?\\C:\\src\\a.bin", 3, [&](const ChunkEvent&) {
        EXPECT_EQ(f.item->state.load(), FileState::active);
        skip_current(*f.job);
    });
    f.run();
    EXPECT_EQ(f.item->state.load(), FileState::skipped);
    EXPECT_EQ(f.item->done.load(), 0u);
    EXPECT_FALSE(f.item->skip.load());
    EXPECT_FALSE(f.fs.exists("D:\\dst\\a.bin")); // the partial target is gone
    EXPECT_EQ(f.fs.content("C:\\src\\a.bin"), CONTENT);
}

// A cancel is not a failure: the item returns to pending with no progress and no partial target,
// so a later run starts it afresh.
TEST(CopyFile, CancelAtAChosenChunkPutsTheFileBackToPending) {
    CopyFixture f;
    f.setup(Op::move, false);
    f.fs.on_chunk("\\\\?\\C:\\src\\a.bin", 2, [&](const ChunkEvent&) { f.job->cancel = true; });
    f.run();
    EXPECT_EQ(f.item->state.load(), FileState::pending);
    EXPECT_EQ(f.item->done.load(), 0u);
    EXPECT_FALSE(f.fs.exists("D:\\dst\\a.bin"));
    EXPECT_EQ(f.fs.content("C:\\src\\a.bin"), CONTENT);
}

TEST(CopyFile, PauseAtAChosenChunkHoldsTheCopyUntilResumed) {
    CopyFixture f;
    f.setup(Op::copy, false);
    f.job->ctx.timing.wake_wait = std::chrono::hours(1); // only a notify ends the wait
    std::atomic<bool> resumed{false};
    std::atomic<bool> paused_at_next{false};
    // Chunk 4 raises the pause; chunk 5 then records whether it ran while the copy still should
    // have been held, i.e. with the pause set or before the test declared the resume.
    f.fs.on_chunk("\\\\?\\C:\\src\\a.bin", 4, [&](const ChunkEvent&) { f.job->paused = true; });
    f.fs.on_chunk("\\\\?\\C:\\src\\a.bin", 5,
                  [&](const ChunkEvent&) { paused_at_next = f.job->paused.load() || !resumed; });
    std::thread copier([&] { f.run(); });
    // The progress callback has recorded chunk 4 and stands in the pause gate.
    ASSERT_TRUE(eventually([&] { return f.item->done.load() == 16; }));
    EXPECT_EQ(f.item->state.load(), FileState::active);
    EXPECT_EQ(f.item->done.load(), 16u); // no further bytes while paused
    // Set before the pause is cleared, so that chunk 5, if it runs correctly after the release,
    // already sees the resume.
    resumed = true;
    f.job->paused = false;
    notify_job(*f.job);
    copier.join();
    EXPECT_FALSE(paused_at_next.load());
    EXPECT_EQ(f.item->state.load(), FileState::done);
    EXPECT_EQ(f.fs.content("D:\\dst\\a.bin"), CONTENT);
}

// The cancel is raised while the copy waits at the pause gate, and it is set before the pause is
// cleared and the job notified, so the gate wakes into a cancelled job. The copy must stop without
// reaching chunk 3, return the item to pending, delete the partial target and keep the source.
TEST(CopyFile, CancelDuringAPauseAbortsTheCopy) {
    CopyFixture f;
    f.setup(Op::move, false);
    f.job->ctx.timing.wake_wait = std::chrono::hours(1);
    std::atomic<bool> reached_next{false};
    f.fs.on_chunk("\\\\?\\C:\\src\\a.bin", 2, [&](const ChunkEvent&) { f.job->paused = true; });
    f.fs.on_chunk("\\\\?\\C:\\src\\a.bin", 3, [&](const ChunkEvent&) { reached_next = true; });
    std::thread copier([&] { f.run(); });
    ASSERT_TRUE(eventually([&] { return f.item->done.load() == 8; }));
    f.job->cancel = true;
    f.job->paused = false;
    notify_job(*f.job);
    copier.join();
    EXPECT_FALSE(reached_next.load());
    EXPECT_EQ(f.item->state.load(), FileState::pending);
    EXPECT_EQ(f.item->done.load(), 0u);
    EXPECT_FALSE(f.fs.exists("D:\\dst\\a.bin"));
    EXPECT_TRUE(f.fs.exists("C:\\src\\a.bin"));
}

// A job that is both paused and cancelled, or an item whose skip is already set, is settled before
// any file is opened: the fake logs no call and the host's dirty counter stays zero.
TEST(CopyFile, PauseGateAndEarlySkipTouchNoFile) {
    {
        CopyFixture f;
        f.setup(Op::move, false);
        f.job->paused = true;
        f.job->cancel = true;
        f.fs.clear_calls();
        f.run();
        EXPECT_EQ(f.item->state.load(), FileState::pending);
        EXPECT_TRUE(f.fs.calls().empty());
        EXPECT_EQ(f.host.dirty.load(), 0);
    }
    {
        // A skip request left over from a cancelled run.
        CopyFixture f;
        f.setup(Op::move, false);
        f.item->skip = true;
        f.fs.clear_calls();
        f.run();
        EXPECT_EQ(f.item->state.load(), FileState::skipped);
        EXPECT_FALSE(f.item->skip.load());
        EXPECT_TRUE(f.fs.calls().empty());
        EXPECT_TRUE(f.fs.exists("C:\\src\\a.bin"));
    }
}

// The two sizes straddle the threshold by one byte. The 16 MiB chunks keep a 64 MiB copy to a few
// callbacks. Every copy call, buffered or not, must ask for a decrypted destination to be allowed.
TEST(CopyFile, UnbufferedOnlyFrom64MiB) {
    struct Case {
        std::uint64_t size;
        bool unbuffered;
    };
    const Case cases[] = {{UNBUFFERED_FROM - 1, false}, {UNBUFFERED_FROM, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        EngineFixture f;
        f.fs.set_chunk_size(16u << 20);
        f.fs.add_file("C:\\big.bin", Generated{c.size, 7});
        f.fs.add_folder("D:\\dst");
        const JobPtr job = f.make_job(Op::copy, {"C:\\big.bin"}, "D:\\dst");
        const auto item = test::install_items(
            *job, {PlanEntry{"C:\\big.bin", "D:\\dst\\big.bin", "big.bin", c.size, true}})[0];
        copy_file(*job, *item, f.host, f.buffers);
        EXPECT_EQ(item->state.load(), FileState::done);
        bool seen = false;
        for (const FsCall& call : f.fs.calls()) {
            if (call.op == FsOp::copy_file) {
                seen = true;
                EXPECT_EQ((call.flags & copy_flag::no_buffering) != 0, c.unbuffered);
                EXPECT_NE(call.flags & copy_flag::allow_decrypted_destination, 0u);
            }
        }
        EXPECT_TRUE(seen);
    }
}

// Each of the three refusal codes must lead to a second, buffered attempt. The intercept fails
// only calls that carry the unbuffered flag, so the retry passes through to the fake.
TEST(CopyFile, RefusedUnbufferedCopyIsRetriedOnceBufferedWithDoneReset) {
    for (const std::uint32_t code :
         {win_error::invalid_function, win_error::not_supported, win_error::invalid_parameter}) {
        SCOPED_TRACE(code);
        EngineFixture f;
        f.fs.set_chunk_size(16u << 20);
        f.fs.add_file("C:\\big.bin", Generated{UNBUFFERED_FROM, 3});
        f.fs.add_folder("D:\\dst");
        const JobPtr job = f.make_job(Op::copy, {"C:\\big.bin"}, "D:\\dst");
        const auto item = test::install_items(
            *job,
            {PlanEntry{"C:\\big.bin", "D:\\dst\\big.bin", "big.bin", UNBUFFERED_FROM, true}})[0];
        f.fs.intercept([&](const FsCall& call) -> std::optional<std::uint32_t> {
            if (call.op == FsOp::copy_file && (call.flags & copy_flag::no_buffering) != 0) {
                // Simulates progress the refused attempt had already reported; the chunk-0
                // callback of the retry then shows whether copy_file reset it to zero before
                // starting again.
                item->done = 12345; // what the refused attempt had reported
                return code;
            }
            return std::nullopt;
        });
        std::optional<std::uint64_t> done_at_retry_start;
        f.fs.on_chunk("C:\\big.bin", 0,
                      [&](const ChunkEvent&) { done_at_retry_start = item->done.load(); });
        copy_file(*job, *item, f.host, f.buffers);
        EXPECT_EQ(done_at_retry_start, 0u);
        EXPECT_EQ(item->state.load(), FileState::done);
        EXPECT_EQ(item->done.load(), UNBUFFERED_FROM);
        EXPECT_EQ(f.fs.size_of("D:\\dst\\big.bin"), UNBUFFERED_FROM);
    }
}

// The same invalid-parameter code that triggers a retry of an unbuffered copy is final for a
// buffered one: exactly one copy call is logged, and the error is the system text alone, with no
// numeric tail.
TEST(CopyFile, BufferedCopyIsNotRetriedAndFailuresKeepTheSystemText) {
    CopyFixture f;
    f.setup(Op::move, false);
    f.fs.fail(FsOp::copy_file, "C:\\src\\a.bin", win_error::invalid_parameter);
    f.run();
    EXPECT_EQ(f.item->state.load(), FileState::failed);
    EXPECT_EQ(item_error(*f.item), "The parameter is incorrect.");
    EXPECT_EQ(f.item->done.load(), 0u);
    int copies = 0;
    for (const FsCall& c : f.fs.calls()) {
        copies += c.op == FsOp::copy_file ? 1 : 0;
    }
    EXPECT_EQ(copies, 1);
    EXPECT_TRUE(f.fs.exists("C:\\src\\a.bin")); // a failed copy never removes the source
}

// Even with verification requested, a rename has no copy to read back, so neither a copy call nor
// a read-open appears in the log.
TEST(CopyFile, SameVolumeMoveIsARename) {
    CopyFixture f;
    f.setup(Op::move, true, "C:\\dst");
    f.run();
    EXPECT_EQ(f.item->state.load(), FileState::done);
    EXPECT_EQ(f.fs.content("C:\\dst\\a.bin"), CONTENT);
    EXPECT_FALSE(f.fs.exists("C:\\src\\a.bin"));
    EXPECT_FALSE(f.called(FsOp::copy_file));
    EXPECT_FALSE(f.called(FsOp::open_read)); // nothing to verify in a rename
}

// When the rename is refused as crossing devices, the move falls back to a copy followed by
// deleting the source, and still ends done.
TEST(CopyFile, NotSameDeviceTurnsTheRenameIntoCopyAndDelete) {
    CopyFixture f;
    f.setup(Op::move, false, "C:\\dst");
    f.fs.fail(FsOp::move_file, "C:\\src\\a.bin", win_error::not_same_device);
    f.run();
    EXPECT_EQ(f.item->state.load(), FileState::done);
    EXPECT_EQ(f.fs.content("C:\\dst\\a.bin"), CONTENT);
    EXPECT_FALSE(f.fs.exists("C:\\src\\a.bin"));
    EXPECT_TRUE(f.called(FsOp::copy_file));
}

// With overwrite allowed, a read-only and hidden target is replaced by the rename. Without it, the
// rename fails with the already-exists text and neither file changes.
TEST(CopyFile, SameVolumeMoveOntoAnExistingReadOnlyTarget) {
    {
        CopyFixture f;
        f.setup(Op::move, false, "C:\\dst", /*overwrite=*/true);
        f.fs.add_file("C:\\dst\\a.bin", "old", file_attr::readonly | file_attr::hidden);
        f.run();
        EXPECT_EQ(f.item->state.load(), FileState::done);
        EXPECT_EQ(f.fs.content("C:\\dst\\a.bin"), CONTENT);
    }
    {
        CopyFixture f;
        f.setup(Op::move, false, "C:\\dst", /*overwrite=*/false);
        f.fs.add_file("C:\\dst\\a.bin", "old", file_attr::readonly);
        f.run();
        EXPECT_EQ(f.item->state.load(), FileState::failed);
        EXPECT_EQ(item_error(*f.item), "Cannot create a file when that file already exists.");
        EXPECT_EQ(f.fs.content("C:\\dst\\a.bin"), "old");
        EXPECT_EQ(f.fs.content("C:\\src\\a.bin"), CONTENT);
    }
}

// A cross-volume copy may replace a read-only system target when overwrite is allowed. When it is
// not, the failure text differs from the rename case's, the foreign file keeps its content and the
// move keeps its source.
TEST(CopyFile, CopyReplacesAReadOnlyTargetOnlyWhenAllowed) {
    {
        CopyFixture f;
        f.setup(Op::copy, false, "D:\\dst", /*overwrite=*/true);
        f.fs.add_file("D:\\dst\\a.bin", "old", file_attr::readonly | file_attr::system);
        f.run();
        EXPECT_EQ(f.item->state.load(), FileState::done);
        EXPECT_EQ(f.fs.content("D:\\dst\\a.bin"), CONTENT);
    }
    {
        // Not allowed to overwrite: the existing file stays, the move keeps its source.
        CopyFixture f;
        f.setup(Op::move, true, "D:\\dst", /*overwrite=*/false);
        f.fs.add_file("D:\\dst\\a.bin", "someone else's file");
        f.run();
        EXPECT_EQ(f.item->state.load(), FileState::failed);
        EXPECT_EQ(item_error(*f.item), "The file exists.");
        EXPECT_EQ(f.fs.content("D:\\dst\\a.bin"), "someone else's file");
        EXPECT_EQ(f.fs.content("C:\\src\\a.bin"), CONTENT);
    }
}

// A move whose source is read-only still completes: the attribute is cleared so that the delete
// after the copy can succeed.
TEST(CopyFile, ReadOnlySourceOfAMoveIsClearedAndDeleted) {
    CopyFixture f;
    f.setup(Op::move, false);
    f.fs.put_attributes("C:\\src\\a.bin", file_attr::readonly);
    f.run();
    EXPECT_EQ(f.item->state.load(), FileState::done);
    EXPECT_FALSE(f.fs.exists("C:\\src\\a.bin"));
    EXPECT_EQ(f.fs.content("D:\\dst\\a.bin"), CONTENT);
}

// A failed delete turns a finished copy into a failed item with the system text behind a fixed
// prefix. Progress is reset to zero and both files remain.
TEST(CopyFile, SourceThatCannotBeRemovedFailsButKeepsBothFiles) {
    CopyFixture f;
    f.setup(Op::move, false);
    f.fs.fail(FsOp::delete_file, "C:\\src\\a.bin", win_error::access_denied);
    f.run();
    EXPECT_EQ(f.item->state.load(), FileState::failed);
    EXPECT_EQ(item_error(*f.item),
              "Copied, but the original couldn't be removed: Access is denied.");
    EXPECT_EQ(f.item->done.load(), 0u);
    EXPECT_EQ(f.fs.content("D:\\dst\\a.bin"), CONTENT);
    EXPECT_EQ(f.fs.content("C:\\src\\a.bin"), CONTENT);
}

// Covers both a length difference and a single changed last byte.
TEST(CopyFile, VerificationMismatches) {
    struct Case {
        const char* what;
        std::string target_after_copy;
    };
    const Case cases[] = {
        {"one byte shorter", CONTENT.substr(0, CONTENT.size() - 1)},
        {"same length, one byte differs", "0123456789abcdefghijklmnopqrstuvwxyZ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CopyFixture f;
        f.setup(Op::move, true);
        bool changed = false;
        // The first read-open of the target swaps in the altered content, so the copy itself
        // succeeds but the read-back compares against the altered bytes.
        f.fs.intercept([&](const FsCall& call) -> std::optional<std::uint32_t> {
            if (call.op == FsOp::open_read && !changed &&
                call.path.find("D:") != std::string::npos) {
                changed = true;
                f.fs.put_content("D:\\dst\\a.bin", c.target_after_copy);
            }
            return std::nullopt;
        });
        f.run();
        EXPECT_EQ(f.item->state.load(), FileState::failed);
        EXPECT_EQ(item_error(*f.item), "Verification failed: the copy doesn't match the original");
        EXPECT_TRUE(f.fs.exists("D:\\dst\\a.bin")); // the copy stays
        EXPECT_EQ(f.fs.content("C:\\src\\a.bin"), CONTENT);

        // The rerun replaces the job's own copy although the item may not overwrite.
        f.item->state = FileState::pending;
        set_item_error(*f.item, std::nullopt);
        f.fs.clear_faults();
        f.run();
        EXPECT_EQ(f.item->state.load(), FileState::done);
        EXPECT_EQ(f.fs.content("D:\\dst\\a.bin"), CONTENT);
        EXPECT_FALSE(f.fs.exists("C:\\src\\a.bin"));
    }
}

// A zero-length file reads back zero bytes on both sides and must count as a match, not as a short
// read.
TEST(CopyFile, EmptyFileVerifiesAsEqual) {
    EngineFixture f;
    f.fs.add_file("C:\\e.txt", "");
    f.fs.add_folder("D:\\dst");
    const JobPtr job = f.make_job(Op::copy, {"C:\\e.txt"}, "D:\\dst", true);
    const auto item =
        test::install_items(*job, {PlanEntry{"C:\\e.txt", "D:\\dst\\e.txt", "e.txt", 0, true}})[0];
    copy_file(*job, *item, f.host, f.buffers);
    EXPECT_EQ(item->state.load(), FileState::done);
    EXPECT_EQ(f.fs.content("D:\\dst\\e.txt"), "");
}

// Unlike the copy failure above, an error while opening the target for the read-back keeps the
// system code in its text.
TEST(CopyFile, VerificationReadErrorKeepsTheNumericTail) {
    CopyFixture f;
    f.setup(Op::copy, true);
    f.fs.fail(FsOp::open_read, "D:\\dst\\a.bin", win_error::access_denied);
    f.run();
    EXPECT_EQ(f.item->state.load(), FileState::failed);
    EXPECT_EQ(item_error(*f.item), "Couldn't verify the copy: Access is denied. (os error 5)");
}

// Each read happens during the read-back, since the copy itself goes through copy_file calls.
// Skipping there keeps the already complete copy: the item counts as done with its full size, and
// the move goes on to remove its source.
TEST(CopyFile, SkipDuringVerificationCountsAsDone) {
    CopyFixture f;
    f.setup(Op::move, true);
    f.fs.intercept([&](const FsCall& call) -> std::optional<std::uint32_t> {
        if (call.op == FsOp::read) {
            EXPECT_EQ(f.item->state.load(), FileState::verifying);
            skip_current(*f.job);
        }
        return std::nullopt;
    });
    f.run();
    EXPECT_EQ(f.item->state.load(), FileState::done);
    EXPECT_EQ(f.item->done.load(), CONTENT.size());
    EXPECT_FALSE(f.fs.exists("C:\\src\\a.bin")); // a move removes the source
}

// Cancelling the read-back returns the item to pending with no progress but keeps the finished
// copy, marked as the job's own, while the move keeps its source.
TEST(CopyFile, CancelDuringVerificationKeepsTheCompleteCopy) {
    CopyFixture f;
    f.setup(Op::move, true);
    f.fs.intercept([&](const FsCall& call) -> std::optional<std::uint32_t> {
        if (call.op == FsOp::read) {
            f.job->cancel = true;
        }
        return std::nullopt;
    });
    f.run();
    EXPECT_EQ(f.item->state.load(), FileState::pending);
    EXPECT_EQ(f.item->done.load(), 0u);
    EXPECT_EQ(f.fs.content("D:\\dst\\a.bin"), CONTENT);
    EXPECT_EQ(f.fs.content("C:\\src\\a.bin"), CONTENT);
    EXPECT_TRUE(f.item->target_ours.load());
}

// One thread verifies files of changing sizes one after another, so each verification works on
// what the previous one left behind; a file that differs only at its end or its start must
// still fail, and an equal one after it must still pass.
TEST(CopyFile, VerificationOfSuccessiveFilesOfDifferentSizes) {
    struct Case {
        std::size_t size;
        // Sizes grow and shrink between cases, so a buffer left larger by one file must not let
        // stale bytes past the end of a smaller one affect the comparison.
        std::ptrdiff_t changed_at; // the target's byte that is altered after the copy; -1: none
    };
    const Case cases[] = {
        {100, -1}, {10, 9}, {5000, -1}, {5000, 4999}, {3, 0}, {70000, 69999}, {40, -1},
    };
    VerifyBuffers buffers; // the thread's pair, kept from file to file
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << ", changed at " << c.changed_at);
        EngineFixture f;
        std::string content(c.size, '\0');
        for (std::size_t i = 0; i < c.size; ++i) {
            // The pattern depends on the size, so successive files differ from one another as well
            // as within themselves.
            content[i] = static_cast<char>('a' + (i * 7 + c.size) % 26);
        }
        f.fs.add_file("C:\\v.bin", content);
        f.fs.add_folder("D:\\dst");
        const JobPtr job = f.make_job(Op::copy, {"C:\\v.bin"}, "D:\\dst", true);
        const auto item = test::install_items(
            *job, {PlanEntry{"C:\\v.bin", "D:\\dst\\v.bin", "v.bin", c.size, true}})[0];
        std::string altered = content;
        if (c.changed_at >= 0) {
            altered[static_cast<std::size_t>(c.changed_at)] = '#';
        }
        bool changed = false;
        f.fs.intercept([&](const FsCall& call) -> std::optional<std::uint32_t> {
            if (call.op == FsOp::open_read && !changed &&
                call.path.find("D:") != std::string::npos) {
                changed = true;
                f.fs.put_content("D:\\dst\\v.bin", altered);
            }
            return std::nullopt;
        });
        // Uses the buffers declared outside the loop rather than the fixture's own, so each case
        // inherits the pair the previous case left.
        copy_file(*job, *item, f.host, buffers);
        if (c.changed_at < 0) {
            EXPECT_EQ(item->state.load(), FileState::done);
        } else {
            EXPECT_EQ(item->state.load(), FileState::failed);
            EXPECT_EQ(item_error(*item),
                      "Verification failed: the copy doesn't match the original");
        }
    }
}

// Copying threads come and go with every run. Whatever a verification keeps for its thread
// must be released soundly when the thread ends: a per-thread buffer with a destructor once
// corrupted the heap at thread exit under the Windows toolchain (a crash, often rounds later).
// Many short-lived threads, four at a time, each verifying files of growing sizes while other
// allocations churn, make such a fault show.
TEST(CopyFile, VerificationOnThreadsThatComeAndGo) {
    // Each of 100 rounds starts four threads, each copying its own disjoint slice of twelve files
    // (index t * FILES + i) and destroying its VerifyBuffers when it ends: 400 thread exits in
    // all, with file sizes from 16 to 456 bytes.
    constexpr int THREADS = 4;
    constexpr int FILES = 12; // per thread, smallest first
    EngineFixture f;
    f.fs.set_chunk_size(1 << 20);
    f.fs.add_folder("D:\\dst");
    std::vector<PlanEntry> entries;
    for (int t = 0; t < THREADS; ++t) {
        for (int i = 0; i < FILES; ++i) {
            const std::string name = "v" + std::to_string(t) + "_" + std::to_string(i) + ".bin";
            const std::string content(static_cast<std::size_t>(16 + 40 * i),
                                      static_cast<char>('a' + i));
            f.fs.add_file("C:\\src\\" + name, content);
            entries.push_back(PlanEntry{"C:\\src\\" + name, "D:\\dst\\" + name, name,
                                        content.size(), true, true});
        }
    }
    const JobPtr job = f.make_job(Op::copy, {"C:\\src"}, "D:\\dst", true);
    const std::vector<FileItemPtr> items = test::install_items(*job, entries);
    std::atomic<int> failed{0};
    for (int round = 0; round < 100; ++round) {
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t) {
            threads.emplace_back([&, t] {
                std::vector<std::string> churn;
                VerifyBuffers buffers; // each copying thread owns its pair
                for (int i = 0; i < FILES; ++i) {
                    FileItem& item = *items[static_cast<std::size_t>(t * FILES + i)];
                    copy_file(*job, item, f.host, buffers);
                    if (item.state.load() != FileState::done) {
                        failed.fetch_add(1);
                    }
                    // Extra allocations between copies, so that heap damage left by a buffer is
                    // more likely to be hit before the thread exits.
                    churn.push_back(std::string(24, 'x') + item.name);
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
    EXPECT_EQ(failed.load(), 0);
}

// Only items that are active or verifying receive a skip request; pending and finished items are
// left alone.
TEST(CopyFile, SkipCurrentOnlyTouchesFilesInFlight) {
    EngineFixture f;
    const JobPtr job = f.make_job(Op::copy, {}, "D:\\dst");
    const auto items =
        test::install_items(*job, {PlanEntry{"a", "b", "a", 1}, PlanEntry{"c", "d", "c", 1},
                                   PlanEntry{"e", "f", "e", 1}, PlanEntry{"g", "h", "g", 1}});
    items[0]->state = FileState::active;
    items[1]->state = FileState::verifying;
    items[2]->state = FileState::pending;
    items[3]->state = FileState::done;
    skip_current(*job);
    EXPECT_TRUE(items[0]->skip.load());
    EXPECT_TRUE(items[1]->skip.load());
    EXPECT_FALSE(items[2]->skip.load());
    EXPECT_FALSE(items[3]->skip.load());
}

// The readonly, hidden, system and temporary bits are dropped, which also drops an archive bit
// they came with; a file whose only attribute is archive keeps it unchanged.
TEST(CopyFile, ClearAttributes) {
    struct Case {
        std::uint32_t before;
        std::uint32_t after;
    };
    const Case cases[] = {
        {file_attr::readonly | file_attr::archive, file_attr::normal},
        {file_attr::hidden, file_attr::normal},
        {file_attr::system | file_attr::temporary, file_attr::normal},
        {file_attr::archive, file_attr::archive},
    };
    for (const Case& c : cases) {
        test::FakeFileSystem fs;
        fs.add_file("C:\\f", "x", c.before);
        clear_attributes(fs, "\\\\?\\C:\\f");
        EXPECT_EQ(fs.attributes_of("C:\\f"), c.after);
    }
    test::FakeFileSystem fs;
    // A path with no file behind it is passed without any check that a file exists; nothing is
    // checked afterwards, so the call only has to return.
    clear_attributes(fs, "\\\\?\\C:\\missing"); // ignored
}

} // namespace
} // namespace kestrin
