// A cancel that arrives after the system copy has finished but before the read-back starts.
// The fake has no point there to hook into, so the copy runs through a file system that hands
// every call to the fake and sets the cancel flag right after a copy succeeded.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

#include "engine/copy_file.hpp"
#include "engine_fixture.hpp"

namespace kestrin {
namespace {

using test::EngineFixture;
using test::FsCall;
using test::FsOp;

class CancelAfterCopy final : public FileSystem {
public:
    CancelAfterCopy(const FileSystem& inner, std::function<void()> after_copy)
        : inner_(inner), after_copy_(std::move(after_copy)) {}

    SysResult<std::uint32_t> attributes(std::string_view p) const override {
        return inner_.attributes(p);
    }
    SysResult<FileStat> stat(std::string_view p, LinkMode m) const override {
        return inner_.stat(p, m);
    }
    SysResult<FolderListing> list_folder(std::string_view p) const override {
        return inner_.list_folder(p);
    }
    SysResult<DirEntry> find_entry(std::string_view p) const override {
        return inner_.find_entry(p);
    }
    std::uint32_t create_folder(std::string_view p) const override {
        return inner_.create_folder(p);
    }
    SysResult<std::string> read_file(std::string_view p) const override {
        return inner_.read_file(p);
    }
    std::uint32_t write_file(std::string_view p, std::string_view d, bool f) const override {
        return inner_.write_file(p, d, f);
    }
    std::uint32_t move_file(std::string_view a, std::string_view b,
                            std::uint32_t flags) const override {
        return inner_.move_file(a, b, flags);
    }
    std::uint32_t delete_file(std::string_view p) const override { return inner_.delete_file(p); }
    std::uint32_t remove_folder(std::string_view p) const override {
        return inner_.remove_folder(p);
    }
    std::uint32_t set_attributes(std::string_view p, std::uint32_t a) const override {
        return inner_.set_attributes(p, a);
    }
    std::uint32_t copy_file(std::string_view a, std::string_view b, std::uint32_t flags,
                            const CopyProgress& progress) const override {
        const std::uint32_t err = inner_.copy_file(a, b, flags, progress);
        if (err == 0) {
            after_copy_();
        }
        return err;
    }
    SysResult<std::unique_ptr<FileReader>> open_read(std::string_view p) const override {
        return inner_.open_read(p);
    }
    SysResult<std::string> full_path(std::string_view p) const override {
        return inner_.full_path(p);
    }

private:
    const FileSystem& inner_;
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
