// Version, machine, administrator and elevation queries as this system answers them, checked
// against the token read here on its own; then the elevated-task mode as a process of its own.

#include <gtest/gtest.h>

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "RunElevatedSupport.h"
#include "SystemQueries.h"
#include "TempDir.h"
#include "TestFiles.h"

namespace fs = std::filesystem;
namespace res = RunElevatedSupport;

namespace {

const std::string marker(res::Marker);

// The process token's own view, read without the queries under test.
struct TokenView {
    bool elevated = false;
    TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
    bool administratorsEnabled = false;
    HANDLE linked = nullptr;  // the other half of a split token, when there is one
};

TokenView readToken(HANDLE token) {
    TokenView view;
    DWORD size = 0;
    TOKEN_ELEVATION elevation{};
    if (GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size)) {
        view.elevated = elevation.TokenIsElevated != 0;
    }
    GetTokenInformation(token, TokenElevationType, &view.type, sizeof view.type, &size);
    TOKEN_LINKED_TOKEN linked{};
    if (view.type != TokenElevationTypeDefault &&
        GetTokenInformation(token, TokenLinkedToken, &linked, sizeof linked, &size)) {
        view.linked = linked.LinkedToken;
    }
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof administrators;
    CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &sidSize);
    GetTokenInformation(token, TokenGroups, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size > 0 && GetTokenInformation(token, TokenGroups, buffer.data(), size, &size)) {
        const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
        for (DWORD i = 0; i < groups->GroupCount; ++i) {
            if (EqualSid(groups->Groups[i].Sid, administrators) &&
                (groups->Groups[i].Attributes & SE_GROUP_ENABLED) != 0) {
                view.administratorsEnabled = true;
            }
        }
    }
    return view;
}

TokenView processToken() {
    HANDLE token = nullptr;
    TokenView view;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        view = readToken(token);
        CloseHandle(token);
    }
    return view;
}

const char* typeName(TOKEN_ELEVATION_TYPE type) {
    switch (type) {
        case TokenElevationTypeFull:
            return "full";
        case TokenElevationTypeLimited:
            return "limited";
        default:
            return "default";
    }
}

TEST(SystemQueries, VersionMachineAndArgumentsAsThisSystemReportsThem) {
    const platform::OsVersion version = platform::osVersion();
    std::printf("version: platform %d, %u.%u, service pack '%s', code %d\n",
                static_cast<int>(version.platform), version.majorVersion, version.minorVersion,
                version.servicePack.c_str(), platform::windowsVersionCode(version));
    // Under the wizard's manifest a current system reports 6.2, the newest of the table.
    EXPECT_EQ(version.platform, platform::VersionPlatform::WindowsNT);
    EXPECT_EQ(platform::windowsVersionCode(version), 10);
#if defined(__x86_64__)
    EXPECT_TRUE(platform::nativeMachineIsX64());
#else
    EXPECT_FALSE(platform::nativeMachineIsX64());
#endif
    // From the process's own command line: this program was started with its test filter.
    const std::vector<std::string> arguments = platform::programArguments(0, nullptr);
    ASSERT_EQ(arguments.size(), 2u);
    EXPECT_TRUE(fs::equivalent(arguments[0], besideThisProgram("win32_tests.exe")));
    EXPECT_EQ(arguments[1].rfind("--gtest_filter=", 0), 0u) << arguments[1];
}

TEST(SystemQueries, AdministratorAndElevationAgreeWithTheToken) {
    const TokenView token = processToken();
    std::printf("token: elevated %d, type %s, administrators enabled %d, linked token %s\n",
                token.elevated, typeName(token.type), token.administratorsEnabled,
                token.linked != nullptr ? "yes" : "no");
    std::printf("queries: UserIsAdministrator %d, ProcessIsElevated %d\n",
                res::UserIsAdministrator(), res::ProcessIsElevated());
    EXPECT_EQ(res::ProcessIsElevated(), token.elevated);
    EXPECT_EQ(res::UserIsAdministrator(), token.administratorsEnabled);
    if (token.type == TokenElevationTypeFull) {
        EXPECT_TRUE(res::ProcessIsElevated());
    } else if (token.type == TokenElevationTypeLimited) {
        EXPECT_FALSE(res::ProcessIsElevated());
    }
    if (token.linked != nullptr) {
        CloseHandle(token.linked);
    }
}

// The queries read the thread's token first: while the thread acts under the limited half of
// a split token the process does not count as elevated, and the mode refuses its task. Windows
// keeps the Administrators group in that half for denials only; whether it is enabled there is
// the token's to say.
TEST(SystemQueries, UnderTheLimitedTokenTheProcessIsNotElevated) {
    const TokenView token = processToken();
    if (token.type != TokenElevationTypeFull || token.linked == nullptr) {
        GTEST_SKIP() << "no limited token to act under (elevation type " << typeName(token.type)
                     << ")";
    }
    HANDLE limited = nullptr;
    // A non-system caller gets the limited half at the identification level only, which is
    // enough to read it.
    ASSERT_TRUE(DuplicateTokenEx(token.linked, TOKEN_QUERY | TOKEN_IMPERSONATE, nullptr,
                                 SecurityIdentification, TokenImpersonation, &limited));
    CloseHandle(token.linked);
    const TokenView limitedView = readToken(limited);
    std::printf("limited token: elevated %d, type %s, administrators enabled %d\n",
                limitedView.elevated, typeName(limitedView.type),
                limitedView.administratorsEnabled);
    if (limitedView.linked != nullptr) {
        CloseHandle(limitedView.linked);
    }
    ASSERT_TRUE(SetThreadToken(nullptr, limited));
    const bool elevated = res::ProcessIsElevated();
    const bool administrator = res::UserIsAdministrator();
    bool ran = false;
    res::ElevatedTaskHandler = [&](const std::string&) {
        ran = true;
        return 0u;
    };
    const std::uint32_t exitCode = res::ElevatedTaskExitCode({"prog", "/" + marker});
    res::ElevatedTaskHandler = nullptr;
    RevertToSelf();
    CloseHandle(limited);

    EXPECT_FALSE(elevated);
    EXPECT_EQ(administrator, limitedView.administratorsEnabled);
    EXPECT_EQ(exitCode, res::ErrorAccessDenied);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(res::ProcessIsElevated());
}

// The mode as a process: the probe program's exit code and what its task received.
class ElevatedTask : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(probe)) << probe;
        SetEnvironmentVariableW(L"PROBE_OUT", out.wstring().c_str());
    }
    void TearDown() override {
        SetEnvironmentVariableW(L"PROBE_OUT", nullptr);
        SetEnvironmentVariableW(L"PROBE_TASK", nullptr);
    }

    // Runs the probe with `tail` after its quoted path, under `token` when given; its exit
    // code, or -1 when it did not start.
    long long run(const std::string& task, const std::string& tail, HANDLE token = nullptr) {
        SetEnvironmentVariableW(L"PROBE_TASK", std::wstring(task.begin(), task.end()).c_str());
        fs::remove(out);
        fs::remove(out.string() + ".atexit");
        std::wstring commandLine =
            L"\"" + probe.wstring() + L"\" " + std::wstring(tail.begin(), tail.end());
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        const BOOL started =
            token != nullptr
                ? CreateProcessAsUserW(token, nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                                       0, nullptr, nullptr, &startup, &process)
                : CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 nullptr, &startup, &process);
        if (!started) {
            ADD_FAILURE() << "the probe did not start: " << GetLastError();
            return -1;
        }
        DWORD exitCode = 0;
        if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "the probe did not end";
            TerminateProcess(process.hProcess, 1);
        }
        GetExitCodeProcess(process.hProcess, &exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return exitCode;
    }

    bool exitHandlersRan() const { return fs::exists(out.string() + ".atexit"); }

    TempDir dir;
    fs::path out = dir / "task";
    fs::path probe = besideThisProgram("win32_elevated_task_probe.exe");
};

TEST_F(ElevatedTask, EndsAtOnceWithTheTasksCodeAsItIs) {
    const struct {
        std::string task;
        std::uint32_t exitCode;
    } cases[] = {
        {"return:0", 0},
        {"return:7", 7},
        {"return:300", 300},
        {"return:3221225477", 0xC0000005u},
        {"return:259", res::ErrorGenFailure},  // would read as "still running"
        {"abort", res::ErrorCancelled},
        {"com:-2147024891", 0x80070005u},
        {"other", res::ErrorGenFailure},
        {"none", res::ErrorProcNotFound},
    };
    if (!res::ProcessIsElevated()) {
        GTEST_SKIP() << "this process does not run elevated, so no task may run";
    }
    const std::string parameters = probe.string() + " job|C:\\tools\\setup.exe";
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.task, "-" + marker + " job|C:\\tools\\setup.exe"), c.exitCode) << c.task;
        EXPECT_FALSE(exitHandlersRan()) << c.task;
        EXPECT_EQ(readFile(out), c.task == "none" ? "" : parameters) << c.task;
    }
}

TEST_F(ElevatedTask, TheSwitchIsOneArgumentFromTheCommandLine) {
    if (!res::ProcessIsElevated()) {
        GTEST_SKIP() << "this process does not run elevated, so no task may run";
    }
    std::string lower = marker;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const struct {
        std::string tail;
        long long exitCode;
        std::string parameters;  // after the probe's path
    } cases[] = {
        {"/" + lower + " \"a b\" plain", 7, " \"a b\" plain"},
        // Inner quotes come back doubled inside the quoted argument.
        {"first \"say \\\"hi\\\" now\" -" + marker, 7, " first \"say \"\"hi\"\" now\""},
        // Not the switch: quoted together with more, or without its prefix.
        {"\"/" + marker + " x\"", 200, ""},
        {marker + " /x", 200, ""},
        {"", 200, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run("return:7", c.tail), c.exitCode) << c.tail;
        if (c.exitCode == 200) {
            EXPECT_TRUE(exitHandlersRan()) << c.tail;
            EXPECT_FALSE(fs::exists(out)) << c.tail;
        } else {
            EXPECT_EQ(readFile(out), probe.string() + c.parameters) << c.tail;
        }
    }
}

TEST_F(ElevatedTask, NotElevatedEndsWithAccessDeniedAndRunsNothing) {
    const TokenView token = processToken();
    if (token.type != TokenElevationTypeFull || token.linked == nullptr) {
        GTEST_SKIP() << "no limited token to start the probe with (elevation type "
                     << typeName(token.type) << ")";
    }
    HANDLE limited = nullptr;
    ASSERT_TRUE(DuplicateTokenEx(token.linked, MAXIMUM_ALLOWED, nullptr, SecurityImpersonation,
                                 TokenPrimary, &limited));
    CloseHandle(token.linked);
    EXPECT_EQ(run("return:0", "/" + marker + " job|C:\\tools\\setup.exe", limited),
              res::ErrorAccessDenied);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(exitHandlersRan());
    CloseHandle(limited);
}

}  // namespace
