// One transfer through the application core on the real file system: the page's start_transfer
// creates the job, the engine copies real files, the ticker describes the job to the page, and
// the finished job lands in "history.json".
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/data_file_stores.hpp"
#include "app/dispatch.hpp"
#include "app/engine_adapter.hpp"
#include "app/ticker.hpp"
#include "records/data_files.hpp"
#include "sys/win32/backend.hpp"
#include "unit/app/app_fakes.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

namespace kestrin::testing {
namespace {

namespace fs = std::filesystem;

fs::path scratch(const char* name) {
    const char* base = std::getenv("KC_TEST_TMP");
    fs::path dir = fs::path(base != nullptr ? base : ".") / "app" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return fs::absolute(dir);
}

void write_file(const fs::path& p, const std::string& content) {
    std::ofstream out(p, std::ios::binary);
    out << content;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string utf8(const fs::path& p) {
    return p.string();
}

TEST(CoreTransfer, StartTransferRunsToDoneAndIsRecorded) {
    const fs::path root = scratch("transfer");
    const fs::path appdata = root / "appdata";
    fs::create_directories(appdata);
    ASSERT_TRUE(SetEnvironmentVariableW(L"APPDATA", appdata.wstring().c_str()));

    const fs::path src = root / "Photos";
    fs::create_directories(src / "2020");
    write_file(src / "a.jpg", std::string(1000, 'a'));
    write_file(src / "2020" / "b.jpg", std::string(70000, 'b'));
    write_file(src / "c.txt", "hello");
    const fs::path dst = root / "Backup";
    fs::create_directories(dst);

    EngineContext ctx;
    ctx.fs = &win32::real_file_system();
    ctx.volumes = &win32::real_volumes();
    ctx.system = &win32::real_system();
    EngineAdapter engine(ctx);
    DataFileStores stores(win32::real_file_system(), win32::real_system());
    FakeHost host;
    FakeShell shell;
    HostSlot app_handle;
    app_handle.set(&host);
    std::atomic<bool> takeover{true};
    TrayItemSlot item;

    CoreLinks links;
    links.app_handle = &app_handle;
    links.takeover_enabled = &takeover;
    links.takeover_menu_item = &item;
    links.shell = &shell;
    links.engine = &engine;
    links.stores = &stores;
    links.unix_seconds = [] { return win32::real_system().unix_seconds(); };
    links.version = "1.1.1";
    Core core(links, Settings{}, History{});

    // The page's COPY, with the destination typed with a blank at each end.
    json::Writer w;
    w.begin_object();
    w.key("sources").begin_array().string(utf8(src)).end_array();
    w.key("dest").string(" " + utf8(dst) + " ");
    w.key("op").string("copy");
    w.end_object();
    auto reply = std::make_shared<RecordingReply>();
    ASSERT_TRUE(
        dispatch_command(core, CommandCall{"start_transfer", *json::parse(w.text()), reply}));
    ASSERT_EQ(reply->value(), std::optional<std::string>("1"));

    JobPtr job;
    {
        std::lock_guard lock(core.jobs_lock);
        ASSERT_EQ(core.jobs.size(), 1u);
        job = core.jobs[0];
    }

    // Drive the ticker until the job's run (up to the end of job_finished) is over.
    StatusTicker ticker(core, StatusTicker::Clock::now());
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((job->run_active.load() || !is_final(job_status(*job))) &&
           std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ticker.tick(StatusTicker::Clock::now());
    }
    ASSERT_FALSE(job->run_active.load());
    ASSERT_EQ(job_status(*job), JobStatus::done);
    // One more tick, with the list marked changed and the tooltip due: a job that ended before
    // the first tick never made the ticker active, so the tray's text would otherwise depend on
    // how fast this machine copied.
    core.jobs_dirty = true;
    ticker.tick(StatusTicker::Clock::now() + core.timing().tooltip_interval);

    // The files arrived.
    EXPECT_EQ(read_file(dst / "Photos" / "a.jpg"), std::string(1000, 'a'));
    EXPECT_EQ(read_file(dst / "Photos" / "2020" / "b.jpg"), std::string(70000, 'b'));
    EXPECT_EQ(read_file(dst / "Photos" / "c.txt"), "hello");

    // "history.json" holds the transfer, and so does the core.
    const History stored = load_history(win32::real_file_system(), win32::real_system());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].op, "copy");
    EXPECT_EQ(stored[0].title, "Photos");
    EXPECT_EQ(stored[0].dest, utf8(dst));
    EXPECT_EQ(stored[0].bytes, 71005u);
    EXPECT_EQ(stored[0].files, 3u);
    EXPECT_EQ(stored[0].failed, 0u);
    EXPECT_EQ(stored[0].result, "done");
    EXPECT_GT(stored[0].time, 1600000000u);
    {
        std::lock_guard lock(core.history_lock);
        EXPECT_EQ(core.history, stored);
    }
    // The destination went first into the recent list, and into "settings.json".
    EXPECT_EQ(load_settings(win32::real_file_system(), win32::real_system()).recent,
              std::vector<std::string>{utf8(dst)});
    EXPECT_EQ(shell.beeps(), std::vector<std::uint32_t>{BEEP_INFORMATION});

    // The ticker's events describe the job, and the last one its end.
    const auto events = host.events_named("jobs");
    ASSERT_FALSE(events.empty());
    const auto last = json::parse(events.back().payload);
    ASSERT_TRUE(last && last->is_array() && last->size() == 1u);
    const json::Value& snap = (*last->as_array())[0];
    EXPECT_EQ(snap.find("id")->as_u64(), std::optional<std::uint64_t>(1));
    EXPECT_EQ(*snap.find("status")->as_string(), "done");
    EXPECT_EQ(*snap.find("op")->as_string(), "copy");
    EXPECT_EQ(*snap.find("origin")->as_string(), "app");
    EXPECT_EQ(*snap.find("dest")->as_string(), utf8(dst));
    EXPECT_EQ(snap.find("total_files")->as_u64(), std::optional<std::uint64_t>(3));
    EXPECT_EQ(snap.find("done_files")->as_u64(), std::optional<std::uint64_t>(3));
    EXPECT_EQ(snap.find("done_bytes")->as_u64(), std::optional<std::uint64_t>(71005));
    for (const auto& e : events) {
        const auto list = json::parse(e.payload);
        ASSERT_TRUE(list && list->size() == 1u);
        EXPECT_EQ((*list->as_array())[0].find("id")->as_u64(), std::optional<std::uint64_t>(1));
    }
    ASSERT_FALSE(host.tooltips().empty());
    EXPECT_EQ(host.tooltips().back(), "KESTRIN Copier");

    core.wait_for_helpers();
}

} // namespace
} // namespace kestrin::testing
