// The benchmark's floor: the bare system copy of a tree, with nothing of the engine around it.
//   kc_bench_floor [--threads N] SOURCE DEST
// Copies the folder SOURCE into the folder DEST (as DEST\<name of SOURCE>, like the driver):
// walks the tree once, creating every folder on the way, then N threads copy the files with
// CopyFileExW, each claiming the next file from one shared counter. The copy flags are the
// engine's (unbuffered from 64 MiB on), so the engine's distance to this program is what its
// planning, bookkeeping and progress cost, not a different way of copying.
// Prints the same figures line as the driver. Exit code 0 when every file was copied, 1 when
// anything failed, 2 for a usage error.
#include <windows.h>
// after windows.h, which it needs
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sys/win32/handles.hpp"

namespace {

using kestrin::win32::FindHandle;

constexpr std::uint64_t UNBUFFERED_FROM = 64ull << 20;
constexpr std::uint64_t MAX_THREADS = 64;

struct Copy {
    std::wstring src;
    std::wstring dst;
    std::uint64_t size = 0;
};

// The first failure of any thread; the copy goes on so the figures stay comparable.
class Failures {
public:
    void add(const std::wstring& what, DWORD code) {
        std::lock_guard lock(mutex_);
        if (count_++ == 0) {
            first_ = what;
            code_ = code;
        }
    }
    [[nodiscard]] std::uint64_t count() const {
        std::lock_guard lock(mutex_);
        return count_;
    }
    void print() const {
        std::lock_guard lock(mutex_);
        if (count_ != 0) {
            std::printf("failed: %ls: error %lu\n", first_.c_str(),
                        static_cast<unsigned long>(code_));
        }
    }

private:
    mutable std::mutex mutex_;
    std::uint64_t count_ = 0;
    std::wstring first_;
    DWORD code_ = 0;
};

// The extended-length form, so depth and length never limit the walk (the engine uses it too).
std::wstring long_form(std::wstring path) {
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) {
        path.pop_back();
    }
    std::replace(path.begin(), path.end(), L'/', L'\\');
    if (path.starts_with(L"\\\\?\\")) {
        return path;
    }
    if (path.starts_with(L"\\\\")) {
        return L"\\\\?\\UNC\\" + path.substr(2);
    }
    return L"\\\\?\\" + path;
}

std::wstring leaf(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Lists every folder below `src` (creating its twin below `dst`) and collects the files.
void walk(const std::wstring& src, const std::wstring& dst, std::vector<Copy>& files,
          Failures& failures) {
    std::vector<std::pair<std::wstring, std::wstring>> folders{{src, dst}};
    while (!folders.empty()) {
        auto [from, to] = std::move(folders.back());
        folders.pop_back();
        if (::CreateDirectoryW(to.c_str(), nullptr) == FALSE) {
            const DWORD error = ::GetLastError();
            if (error != ERROR_ALREADY_EXISTS) {
                failures.add(to, error);
                continue;
            }
        }
        WIN32_FIND_DATAW data{};
        const std::wstring pattern = from + L"\\*";
        FindHandle find(::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data,
                                           FindExSearchNameMatch, nullptr,
                                           FIND_FIRST_EX_LARGE_FETCH));
        if (!find.valid()) {
            const DWORD error = ::GetLastError();
            failures.add(from, error);
            continue;
        }
        do {
            const std::wstring_view name(data.cFileName);
            if (name == L"." || name == L"..") {
                continue;
            }
            std::wstring s = from + L"\\" + std::wstring(name);
            std::wstring d = to + L"\\" + std::wstring(name);
            if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                folders.emplace_back(std::move(s), std::move(d));
            } else {
                const std::uint64_t size =
                    (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
                files.push_back({std::move(s), std::move(d), size});
            }
        } while (::FindNextFileW(find.get(), &data) != FALSE);
        if (const DWORD error = ::GetLastError(); error != ERROR_NO_MORE_FILES) {
            failures.add(from, error);
        }
    }
}

void copy_all(const std::vector<Copy>& files, std::uint64_t threads, Failures& failures) {
    std::atomic<std::size_t> next{0};
    const auto loop = [&] {
        for (std::size_t i = next.fetch_add(1); i < files.size(); i = next.fetch_add(1)) {
            const Copy& c = files[i];
            DWORD flags = COPY_FILE_ALLOW_DECRYPTED_DESTINATION;
            if (c.size >= UNBUFFERED_FROM) {
                flags |= COPY_FILE_NO_BUFFERING;
            }
            if (::CopyFileExW(c.src.c_str(), c.dst.c_str(), nullptr, nullptr, nullptr, flags) ==
                FALSE) {
                const DWORD error = ::GetLastError();
                failures.add(c.src, error);
            }
        }
    };
    const std::size_t count = std::min<std::size_t>(threads, files.size());
    std::vector<std::thread> workers;
    workers.reserve(count);
    for (std::size_t w = 0; w < count; ++w) {
        workers.emplace_back(loop);
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    std::uint64_t threads = 1;
    std::vector<std::wstring> paths;
    for (int i = 1; i < argc; ++i) {
        const std::wstring_view arg(argv[i]);
        if (arg == L"--threads" && i + 1 < argc) {
            threads = std::wcstoull(argv[++i], nullptr, 10);
        } else {
            paths.emplace_back(arg);
        }
    }
    if (paths.size() != 2 || threads == 0 || threads > MAX_THREADS) {
        std::fprintf(stderr, "usage: kc_bench_floor [--threads 1..%llu] SOURCE DEST\n",
                     static_cast<unsigned long long>(MAX_THREADS));
        return 2;
    }
    const std::wstring src = long_form(paths[0]);
    const std::wstring dst = long_form(paths[1]) + L"\\" + leaf(src);

    const auto start = std::chrono::steady_clock::now();
    Failures failures;
    std::vector<Copy> files;
    walk(src, dst, files, failures);
    copy_all(files, threads, failures);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::uint64_t bytes = 0;
    for (const Copy& c : files) {
        bytes += c.size;
    }
    const std::uint64_t failed = failures.count();
    std::printf("status=%s files=%llu bytes=%llu failed=%llu threads=%llu seconds=%.3f\n",
                failed == 0 ? "done" : "failed", static_cast<unsigned long long>(files.size()),
                static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(failed),
                static_cast<unsigned long long>(threads), seconds);
    PROCESS_MEMORY_COUNTERS pmc{};
    pmc.cb = sizeof(pmc);
    if (GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof(pmc)) != 0) {
        std::printf("peak_memory_bytes=%llu\n",
                    static_cast<unsigned long long>(pmc.PeakWorkingSetSize));
    }
    failures.print();
    std::fflush(stdout);
    return failed == 0 ? 0 : 1;
}
