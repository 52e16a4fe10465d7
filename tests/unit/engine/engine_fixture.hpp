#pragma once
// Shared set-up of the engine's tests: a fake file system with drives C:, D: and E:, a fake
// system, a recording JobHost, and jobs built on them with short wake-ups.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/job.hpp"
#include "engine/job_host.hpp"
#include "engine/verify_buffers.hpp"
#include "support/fake_file_system.hpp"
#include "support/fake_system.hpp"
#include "support/fake_volumes.hpp"

namespace kestrin::test {

class RecordingHost final : public JobHost {
public:
    bool must_wait(const Job& /*job*/) override { return false; }
    void mark_dirty() override { dirty.fetch_add(1); }
    void job_finished(const std::shared_ptr<Job>& /*job*/) override {}

    std::atomic<int> dirty{0};
};

inline std::vector<FakeDrive> three_drives() {
    FakeDrive c;
    c.root = "C:\\";
    FakeDrive d;
    d.root = "D:\\";
    FakeDrive e;
    e.root = "E:\\";
    return {c, d, e};
}

struct EngineFixture {
    FakeFileSystem fs;
    FakeVolumes volumes{three_drives()};
    FakeSystem system;
    RecordingHost host;
    // The test thread's verification buffers, as a copying thread keeps them across its files.
    VerifyBuffers buffers;

    EngineFixture() {
        fs.add_folder("C:\\");
        fs.add_folder("D:\\");
        fs.add_folder("E:\\");
        system.set_message(5, "Access is denied.\r\n");
        system.set_message(80, "The file exists.\r\n");
        system.set_message(183, "Cannot create a file when that file already exists.\r\n");
        system.set_message(2, "The system cannot find the file specified.\r\n");
        system.set_message(3, "The system cannot find the path specified.\r\n");
        system.set_message(87, "The parameter is incorrect.\r\n");
        system.set_message(112, "There is not enough space on the disk.\r\n");
    }

    [[nodiscard]] EngineContext context() {
        EngineContext ctx;
        ctx.fs = &fs;
        ctx.volumes = &volumes;
        ctx.system = &system;
        // Waits end on notify_job; the short bound only keeps a lost wake-up cheap.
        ctx.timing.wake_wait = std::chrono::milliseconds(20);
        ctx.timing.queue_recheck = std::chrono::milliseconds(5);
        return ctx;
    }

    [[nodiscard]] JobPtr make_job(Op op, std::vector<std::string> sources, std::string dest,
                                  bool verify = false, Conflict conflict = Conflict::ask) {
        return new_job(context(), 1, op, std::move(sources), std::move(dest), "app", conflict,
                       verify, 0);
    }
};

// Installs one item per (src, dst) in the job's file list and answers the items.
inline std::vector<FileItemPtr> install_items(Job& job, const std::vector<PlanEntry>& entries) {
    auto list = std::make_shared<FileList>();
    for (const PlanEntry& e : entries) {
        list->push_back(make_file_item(e));
    }
    install_files(job, list);
    return *list;
}

} // namespace kestrin::test
