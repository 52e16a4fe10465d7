// A cancel that arrives after the system copy has finished but before the read-back starts.
// The fake has no point there to hook into, so the copy runs through a file system that hands
// every call to the fake and sets the cancel flag right after a copy succeeded.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

#include "engine/copy_file.hpp"
#include "engine_fixture.hpp"
#include "support/forwarding_file_system.hpp"

namespace kestrin {
namespace {

using test::EngineFixture;
using test::FsCall;
using test::FsOp;

class CancelAfterCopy final : public test::ForwardingFileSystem {
public:
    CancelAfterCopy(const FileSystem& inner, std::function<void()> after_copy)
        : ForwardingFileSystem(inner), after_copy_(std::move(after_copy)) {}

    std::uint32_t copy_file(std::string_view a, std::string_view b, std::uint32_t flags,
                            const CopyProgress& progress) const override {
        const std::uint32_t err = inner_.copy_file(a, b, flags, progress);
        if (err == 0) {
            after_copy_();
        }
        return err;
    }

private:
    std::function<void()> after_copy_;
};

TEST(CopyFile, CancelBetweenCopyAndVerificationSkipsTheReadBack) {
    const std::string content = "the whole content of the file";
    struct Case {
        Op op;
        bool source_remains;
    };
    // The copy is complete, so the file counts as done; a move then removes its source.
    const Case cases[] = {{Op::copy, true}, {Op::move, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op == Op::copy ? "copy" : "move");
        EngineFixture f;
        f.fs.add_file("C:\\src\\a.bin", content);
        f.fs.add_folder("D:\\dst");
        JobPtr job = f.make_job(c.op, {"C:\\src\\a.bin"}, "D:\\dst", /*verify=*/true);
        CancelAfterCopy fs(f.fs, [&] { job->cancel = true; });
        job->ctx.fs = &fs;
        const auto item = test::install_items(*job, {PlanEntry{"C:\\src\\a.bin", "D:\\dst\\a.bin",
                                                               "a.bin", content.size(), true}})[0];

        copy_file(*job, *item, f.host, f.buffers);

        EXPECT_EQ(item->state.load(), FileState::done);
        EXPECT_EQ(item->done.load(), content.size());
        EXPECT_FALSE(item_error(*item).has_value());
        EXPECT_EQ(f.fs.content("D:\\dst\\a.bin"), content);
        EXPECT_EQ(f.fs.exists("C:\\src\\a.bin"), c.source_remains);
        for (const FsCall& call : f.fs.calls()) {
            EXPECT_NE(call.op, FsOp::open_read) << "no read-back after the cancel";
        }
    }
}

} // namespace
} // namespace kestrin
