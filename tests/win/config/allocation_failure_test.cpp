// An allocation that fails ends the program at once with one line on its error stream.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace kestrin {
namespace {

struct Handle {
    HANDLE h = nullptr;
    ~Handle() {
        if (h != nullptr && h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
        }
    }
};

TEST(WinConfigAllocationFailure, EndsTheProcessWithTheSizeOnStandardError) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    Handle read_end;
    Handle write_end;
    ASSERT_TRUE(CreatePipe(&read_end.h, &write_end.h, &sa, 0));
    ASSERT_TRUE(SetHandleInformation(read_end.h, HANDLE_FLAG_INHERIT, 0));

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = write_end.h;
    si.hStdError = write_end.h;
    PROCESS_INFORMATION pi{};
    const std::string probe = KC_OOM_PROBE;
    std::wstring cmd = L"\"" + std::wstring(probe.begin(), probe.end()) + L"\"";
    ASSERT_TRUE(
        CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
        << GetLastError();
    Handle process{pi.hProcess};
    Handle thread{pi.hThread};
    CloseHandle(write_end.h);
    write_end.h = nullptr;

    // Its one line fits the pipe's buffer, so the probe ends without anyone reading; the bound
    // only turns a hang into a failure that says so.
    if (WaitForSingleObject(process.h, 60000) != WAIT_OBJECT_0) {
        TerminateProcess(process.h, 99);
        FAIL() << "the allocation probe did not end within 60 s";
    }
    std::string output;
    char buf[256];
    DWORD got = 0;
    while (ReadFile(read_end.h, buf, sizeof buf, &got, nullptr) && got > 0) {
        output.append(buf, got);
    }
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(process.h, &code));
    EXPECT_EQ(output, "memory allocation of 1125899906842624 bytes failed\n");
    EXPECT_NE(code, 0u);
}

} // namespace
} // namespace kestrin
