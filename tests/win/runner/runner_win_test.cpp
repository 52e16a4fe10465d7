// Whole jobs over real trees through the Win32 backend: copies (with verification) and moves,
// on one volume and across volumes, compared by content with their sources.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "engine/job.hpp"
#include "engine/job_host.hpp"
#include "engine/runner.hpp"
#include "engine/snapshot.hpp"
#include "support/win_scratch.hpp"
#include "sys/os_helpers.hpp"
#include "sys/win32/backend.hpp"
#include "sys/win32/wide.hpp"
#include "util/path.hpp"

namespace kestrin {
namespace {

class WaitingHost final : public JobHost {
public:
    bool must_wait(const Job&) override { return false; }
    void mark_dirty() override {}
    void job_finished(const std::shared_ptr<Job>&) override {}
};

// Records the description of the thread that asks must_wait: the job's own thread.
class ThreadNameHost final : public JobHost {
public:
    bool must_wait(const Job&) override {
        using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
        const auto get = reinterpret_cast<GetThreadDescriptionFn>(reinterpret_cast<void*>(
            ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
        if (get != nullptr) {
            PWSTR text = nullptr;
            if (SUCCEEDED(get(::GetCurrentThread(), &text)) && text != nullptr) {
                name = text;
                ::LocalFree(text);
            }
        }
        return false;
    }
    void mark_dirty() override {}
    void job_finished(const std::shared_ptr<Job>&) override {}

    std::wstring name; // written on the job thread before the run ends
};

const FileSystem& fs() {
    return win32::real_file_system();
}

using test::files_below;
using test::pattern;
using test::remove_tree;
using test::test_tmp_dir;
using test::write_file_at;

class RunnerWinTest : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = test_tmp_dir() + "\\runner_win";
        remove_tree(fs(), base_);
        ASSERT_EQ(create_folders(fs(), long_path(base_)), 0u);
        ctx_.fs = &win32::real_file_system();
        ctx_.volumes = &win32::real_volumes();
        ctx_.system = &win32::real_system();
    }
    void TearDown() override { remove_tree(fs(), base_); }

    // A tree with nested and empty folders, an empty file, non-ASCII names, many small files
    // for the workers and two files of 16 MiB and more for the job thread.
    void make_tree(const std::string& root) {
        for (int d = 0; d < 5; ++d) {
            for (int f = 0; f < 30; ++f) {
                write_file_at(
                    fs(), root + "\\dir" + std::to_string(d) + "\\f" + std::to_string(f) + ".bin",
                    pattern(static_cast<std::size_t>(f * 97 + d),
                            static_cast<unsigned>(d * 31 + f)));
            }
        }
        write_file_at(fs(), root + "\\deep\\er\\still\\n\xC3\xA4me \xE6\x97\xA5\xE6\x9C\xAC.txt",
                      "non-ascii");
        write_file_at(fs(), root + "\\empty.txt", "");
        write_file_at(fs(), root + "\\big\\exact16.bin", pattern(16u << 20, 7));
        write_file_at(fs(), root + "\\big\\seventeen.bin", pattern((17u << 20) + 3, 8));
        ASSERT_EQ(create_folders(fs(), long_path(root + "\\hollow\\inner")), 0u);
    }

    JobPtr run(Op op, std::vector<std::string> sources, const std::string& dest, bool verify,
               Conflict conflict = Conflict::ask, std::uint64_t threads = 0) {
        JobPtr job =
            new_job(ctx_, 1, op, std::move(sources), dest, "app", conflict, verify, threads);
        EXPECT_TRUE(start_job(job, host_));
        wait_run_over(*job);
        return job;
    }

    static void wait_run_over(const Job& job) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (job.run_active.load() && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_FALSE(job.run_active.load()) << "the job's run never ended";
    }

    std::string base_;
    EngineContext ctx_;
    WaitingHost host_;
};

TEST_F(RunnerWinTest, CopyWithVerificationMatchesTheSource) {
    const std::string src = base_ + "\\src";
    make_tree(src);
    const auto before = files_below(fs(), src);
    const JobPtr job = run(Op::copy, {src}, base_ + "\\out\\new", true);
    EXPECT_EQ(job_status(*job), JobStatus::done);
    EXPECT_TRUE(ended_cleanly(*job)) << (job_errors(*job).empty() ? "" : job_errors(*job)[0]);
    EXPECT_EQ(files_below(fs(), base_ + "\\out\\new\\src"), before);
    EXPECT_EQ(files_below(fs(), src), before); // the source is untouched
    EXPECT_TRUE(path_exists(fs(), base_ + "\\out\\new\\src\\hollow\\inner"));
    const JobSnapshot snap = snapshot(*job);
    EXPECT_EQ(snap.done_files, before.size());
    EXPECT_EQ(snap.done_bytes, snap.total_bytes);
    EXPECT_EQ(snap.status, "done");

    // A second copy into the same place with "rename" keeps both.
    const JobPtr again =
        run(Op::copy, {src + "\\empty.txt"}, base_ + "\\out\\new\\src", false, Conflict::rename);
    EXPECT_EQ(job_status(*again), JobStatus::done);
    EXPECT_TRUE(path_exists(fs(), base_ + "\\out\\new\\src\\empty (2).txt"));
}

TEST_F(RunnerWinTest, MovesOnOneVolumeAndAcrossVolumesLeaveNoSourceBehind) {
    struct Case {
        const char* why;
        std::string src;
        std::string dest;
        bool merge; // the destination already holds a folder of the source's name
    };
    const std::string other_volume = "C:\\users\\Public\\kc_runner_move";
    const Case cases[] = {
        {"whole folder renamed at once", base_ + "\\m1\\src", base_ + "\\m1out", false},
        {"file by file on one volume", base_ + "\\m2\\src", base_ + "\\m2out", true},
        {"across volumes", other_volume + "\\src", base_ + "\\m3out", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        remove_tree(fs(), other_volume);
        make_tree(c.src);
        if (c.merge) {
            ASSERT_EQ(create_folders(fs(), long_path(c.dest + "\\src")), 0u);
        }
        const auto before = files_below(fs(), c.src);
        const JobPtr job = run(Op::move, {c.src}, c.dest, false);
        EXPECT_EQ(job_status(*job), JobStatus::done);
        EXPECT_TRUE(ended_cleanly(*job));
        EXPECT_EQ(files_below(fs(), c.dest + "\\src"), before);
        EXPECT_FALSE(path_exists(fs(), c.src)) << "source folders are removed once empty";
        EXPECT_TRUE(path_exists(fs(), c.dest + "\\src\\hollow\\inner"));
        remove_tree(fs(), other_volume);
    }
}

// The short (8.3) name the volume gives a file of this long name in `folder`, read from a probe
// file made there and removed again.
std::string short_name_in(const std::string& folder, const std::string& long_name) {
    const std::string probe = folder + "\\" + long_name;
    write_file_at(fs(), probe, "probe");
    const std::wstring wide = win32::to_wide(long_path(probe));
    std::wstring out(MAX_PATH, L'\0');
    const DWORD n = ::GetShortPathNameW(wide.c_str(), out.data(), MAX_PATH);
    EXPECT_GT(n, 0u);
    EXPECT_LT(n, static_cast<DWORD>(MAX_PATH));
    out.resize(n < MAX_PATH ? n : 0);
    EXPECT_EQ(fs().delete_file(long_path(probe)), 0u);
    const std::string whole = win32::from_wide(out);
    return whole.substr(whole.rfind('\\') + 1);
}

// Two sources into one folder: a file with a long name, and one named as that file's short name
// there. The second must not land on the first through the alias: both contents stay, the
// second under a new name once the job is retried.
TEST_F(RunnerWinTest, AShortNameAliasIsNeverTakenForTheFileItNames) {
    const std::string dest = "C:\\users\\Public\\kc_runner_alias";
    const std::string long_name = "Long File Name.txt";
    for (const Op op : {Op::move, Op::copy}) {
        SCOPED_TRACE(op == Op::move ? "move" : "copy");
        remove_tree(fs(), dest);
        remove_tree(fs(), base_ + "\\alias");
        ASSERT_EQ(create_folders(fs(), long_path(dest)), 0u);
        const std::string alias = short_name_in(dest, long_name);
        ASSERT_NE(alias, long_name);
        ASSERT_NE(alias.find('~'), std::string::npos) << alias;
        const std::string first = base_ + "\\alias\\a\\" + long_name;
        const std::string second = base_ + "\\alias\\b\\" + alias;
        write_file_at(fs(), first, "the long-named file");
        write_file_at(fs(), second, "the file named as the alias");

        // One worker: the long-named file is there before the other's copy starts.
        const JobPtr job = run(op, {first, second}, dest, false, Conflict::overwrite, 1);
        EXPECT_EQ(files_below(fs(), dest).at(long_name), "the long-named file");
        EXPECT_FALSE(ended_cleanly(*job)) << "a file was lost";
        EXPECT_TRUE(path_exists(fs(), second)) << "the source whose copy failed stays";

        ASSERT_TRUE(retry_failed(job, host_));
        wait_run_over(*job);
        EXPECT_TRUE(ended_cleanly(*job)) << (job_errors(*job).empty() ? "" : job_errors(*job)[0]);
        const auto dot = alias.rfind('.');
        const std::string renamed = alias.substr(0, dot) + " (2)" + alias.substr(dot);
        const std::map<std::string, std::string> expected = {
            {long_name, "the long-named file"}, {renamed, "the file named as the alias"}};
        EXPECT_EQ(files_below(fs(), dest), expected);
        EXPECT_EQ(path_exists(fs(), first), op == Op::copy);
        EXPECT_EQ(path_exists(fs(), second), op == Op::copy);
    }
    remove_tree(fs(), dest);
}

// Two source folders into one folder, each holding an f.txt: "Long Folder Name", and one named
// as that folder's short name there. The second must not be merged into the first through the
// alias (its f.txt would go over the first's): it takes a numbered name and both files stay, at
// once. A move on one volume goes over whole by a rename for the first folder; a copy from
// another volume makes the first folder in the plan.
TEST_F(RunnerWinTest, AShortNameAliasIsNeverTakenForTheFolderItNames) {
    const std::string dest = "C:\\users\\Public\\kc_runner_folder_alias";
    const std::string same_volume = "C:\\users\\Public\\kc_runner_folder_alias_src";
    const std::string long_name = "Long Folder Name";
    struct Case {
        const char* why;
        Op op;
        std::string sources; // the folder holding both source folders
    };
    const Case cases[] = {
        {"move on one volume", Op::move, same_volume},
        {"copy across volumes", Op::copy, base_ + "\\folder_alias"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        remove_tree(fs(), dest);
        remove_tree(fs(), c.sources);
        ASSERT_EQ(create_folders(fs(), long_path(dest)), 0u);
        const std::string alias = short_name_in(dest, long_name);
        ASSERT_NE(alias.find('~'), std::string::npos) << alias;
        const std::string first = c.sources + "\\a\\" + long_name;
        const std::string second = c.sources + "\\b\\" + alias;
        write_file_at(fs(), first + "\\f.txt", "the long-named folder's");
        write_file_at(fs(), second + "\\f.txt", "the folder named as the alias");

        const JobPtr job = run(c.op, {first, second}, dest, false, Conflict::overwrite);
        EXPECT_TRUE(ended_cleanly(*job)) << (job_errors(*job).empty() ? "" : job_errors(*job)[0]);
        const std::map<std::string, std::string> expected = {
            {long_name + "\\f.txt", "the long-named folder's"},
            {alias + " (2)\\f.txt", "the folder named as the alias"}};
        EXPECT_EQ(files_below(fs(), dest), expected);
        EXPECT_EQ(path_exists(fs(), first + "\\f.txt"), c.op == Op::copy);
        EXPECT_EQ(path_exists(fs(), second + "\\f.txt"), c.op == Op::copy);
        remove_tree(fs(), c.sources);
    }
    remove_tree(fs(), dest);
}

TEST_F(RunnerWinTest, TheJobThreadCarriesTheJobsNumberInItsName) {
    write_file_at(fs(), base_ + "\\named\\a.txt", "a");
    ThreadNameHost host;
    const JobPtr job = new_job(ctx_, 7, Op::copy, {base_ + "\\named\\a.txt"}, base_ + "\\out",
                               "app", Conflict::ask, false, 0);
    ASSERT_TRUE(start_job(job, host));
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (job->run_active.load() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(job->run_active.load());
    EXPECT_EQ(job_status(*job), JobStatus::done);
    EXPECT_TRUE(host.name == L"job-7");
}

} // namespace
} // namespace kestrin
