/*
 * Checks the elevated task switch at three levels and then the queries about the system. Plain
 * argument lists show when the switch is recognised and what text remains without it. A handler
 * set in this process shows how results and exceptions become 32-bit codes. A spawned probe then
 * shows how the process itself ends. The handler is one global, and the probe takes its orders
 * from PROBE_ environment variables, so both carry over between tests unless the fixtures reset
 * them. The handler tests and the one that changes user need root.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "RunElevatedSupport.h"
#include "SystemQueries.h"
#include "TempDir.h"

extern char** environ;

namespace fs = std::filesystem;
namespace res = RunElevatedSupport;
using Args = std::vector<std::string>;

namespace {

const std::string marker(res::Marker);

TEST(ElevatedTaskSwitch, RecognisedWithEitherPrefixInAnyCaseFromArgumentOneOn) {
    const std::string lower = "7e31a9d04f2b8c6655e0d3a19b47f2c8";
    // Named rather than a temporary: GCC 12 warns falsely (-Wrestrict) on a literal put in front
    // of a temporary string when it optimises.
    const std::string shortened = marker.substr(1);
    const struct {
        Args arguments;
        bool present;
    } cases[] = {
        {{"prog", "/" + marker}, true},
        {{"prog", "-" + marker}, true},
        {{"prog", "/" + lower}, true},
        {{"prog", "task", "-7E31a9d04f2b8C6655E0D3A19B47F2C8", "more"}, true},
        {{"prog", marker}, false},              // no prefix
        {{"prog", "//" + marker}, false},       // prefix doubled
        {{"prog", "/" + marker + "0"}, false},  // marker extended
        {{"prog", "/" + shortened}, false},
        {{"prog", "/" + marker + " x"}, false},  // not an argument of its own
        {{"/" + marker}, false},                 // argument 0 is the program's path
        {{"prog"}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(res::HasElevatedTaskSwitch(c.arguments), c.present)
            << testing::PrintToString(c.arguments);
    }
}

TEST(ElevatedTaskSwitch, ArgumentsWithoutSwitchQuoteThoseWithBlanks) {
    const struct {
        Args arguments;
        std::string text;
    } cases[] = {
        {{"/opt/kit/installer", "/" + marker, "run|/opt/kit/helper"},
         "/opt/kit/installer run|/opt/kit/helper"},
        // From argument 0 on, the program's own path included.
        {{"C:\\Program Files\\kit\\installer.exe", "-" + marker, "a b", "plain"},
         "\"C:\\Program Files\\kit\\installer.exe\" \"a b\" plain"},
        // Inner quotes are doubled only inside a quoted argument.
        {{"prog", "say \"hi\" now", "a\"b"}, "prog \"say \"\"hi\"\" now\" a\"b"},
        // A marker without prefix is no switch and stays; the switch goes wherever it stands.
        {{"-" + marker, "prog", marker, "/" + marker}, "prog " + marker},
        // "|" with a blank is quoted as a whole.
        {{"prog", "task|C:\\my tools\\setup.exe"}, "prog \"task|C:\\my tools\\setup.exe\""},
        {{"/" + marker}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(res::ArgumentsWithoutSwitch(c.arguments), c.text)
            << testing::PrintToString(c.arguments);
    }
}

class ElevatedTaskExitCode : public testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so a run without root fails here
    // with a clear reason instead of with wrong exit codes.
    void SetUp() override { ASSERT_TRUE(res::ProcessIsElevated()) << "needs a run as root"; }
    // The handlers set below capture locals of the test body by reference. The global outlives
    // them, so it must be cleared before other code can call it.
    void TearDown() override { res::ElevatedTaskHandler = nullptr; }

    const Args arguments = {"/opt/kit/installer", "/" + marker, "x|/opt/kit/tool"};
};

TEST_F(ElevatedTaskExitCode, TheHandlersResultForTheArgumentsWithoutSwitch) {
    std::string got;
    // 300 and 0xC0000005 do not fit in 8 bits; in this process they must still come back whole.
    for (std::uint32_t code : {0u, 7u, 300u, 0xC0000005u}) {
        res::ElevatedTaskHandler = [&](const std::string& parameters) {
            got = parameters;
            return code;
        };
        EXPECT_EQ(res::ElevatedTaskExitCode(arguments), code);
        EXPECT_EQ(got, "/opt/kit/installer x|/opt/kit/tool");
    }
}

TEST_F(ElevatedTaskExitCode, ErrorsAndStillActiveMapToTheirCodes) {
    const std::function<std::uint32_t()> tasks[] = {
        [] { return res::StillActive; },
        []() -> std::uint32_t { throw res::Abort(); },
        []() -> std::uint32_t {
            throw res::ComError(static_cast<std::int32_t>(0x80070005u), "denied");
        },
        []() -> std::uint32_t { throw std::runtime_error("other"); },
        []() -> std::uint32_t { throw 42; },
    };
    // Paired by index with the tasks: the still-active value gives 31, an abort 1223, a COM error
    // its own code with the bits unchanged, and anything else thrown 31, whether or not it derives
    // from std::exception.
    const std::uint32_t expected[] = {31, 1223, 0x80070005u, 31, 31};
    for (std::size_t i = 0; i < std::size(tasks); ++i) {
        res::ElevatedTaskHandler = [&](const std::string&) { return tasks[i](); };
        EXPECT_EQ(res::ElevatedTaskExitCode(arguments), expected[i]) << "task " << i;
    }
    // With no handler registered the result is 127, which differs from the 31 of a failed task.
    res::ElevatedTaskHandler = nullptr;
    EXPECT_EQ(res::ElevatedTaskExitCode(arguments), 127u);
}

TEST_F(ElevatedTaskExitCode, WithoutTheSwitchTheCheckReturnsAndRunsNothing) {
    bool ran = false;
    res::ElevatedTaskHandler = [&](const std::string&) {
        ran = true;
        return 0u;
    };
    // With a real switch this call would end the test process, so merely reaching the next line is
    // part of the check.
    res::HandleElevatedTaskSwitch(Args{"prog", marker, "-x"});
    EXPECT_FALSE(ran);
}

// The mode as a process: the probe program's exit code and what its task received.
class ElevatedTaskProcess : public testing::Test {
protected:
    void SetUp() override {
        setenv("PROBE_OUT", out.c_str(), 1);
        // The test that changes user leaves this variable set, and every probe started later would
        // inherit it.
        unsetenv("PROBE_UID");
    }

    // Runs the probe to its end and returns its exit status, 0 to 255, or -1 when it did not start
    // or was ended by a signal. The arguments are taken by value because the program's path is put
    // in front of them.
    int run(const std::string& task, Args arguments) {
        setenv("PROBE_TASK", task.c_str(), 1);
        // Left over from an earlier run in the same test, these files would pass for the output of
        // this one.
        fs::remove(out);
        fs::remove(out.string() + ".atexit");
        arguments.insert(arguments.begin(), ELEVATED_TASK_PROBE_PATH);
        // These pointers refer to the strings in arguments, so that vector must not change any
        // more until the spawn is done.
        std::vector<char*> argv;
        for (std::string& a : arguments) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            ADD_FAILURE() << "probe did not start";
            return -1;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    bool exitHandlersRan() const { return fs::exists(out.string() + ".atexit"); }

    TempDir dir;
    // Initialised from dir, so it has to be declared after it.
    fs::path out = dir / "task";
};

TEST_F(ElevatedTaskProcess, EndsAtOnceWithTheTasksCodeCutTo8BitsSafely) {
    // An exit status keeps only the low 8 bits: 256 would arrive as 0 and look like success, and
    // 1223 as 199. A code above 255 therefore becomes 31, while 255 and below pass unchanged. The
    // COM error -2147024891 is 0x80070005, whose low byte alone would read as 5.
    const struct {
        std::string task;
        int exitCode;
    } cases[] = {
        {"return:0", 0},    {"return:7", 7}, {"return:255", 255},     {"return:256", 31},
        {"return:259", 31}, {"abort", 31},   {"com:-2147024891", 31}, {"com:5", 5},
        {"other", 31},      {"none", 127},
    };
    const std::string parameters = std::string(ELEVATED_TASK_PROBE_PATH) + " job|/bin/true";
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.task, {"-" + marker, "job|/bin/true"}), c.exitCode) << c.task;
        EXPECT_FALSE(exitHandlersRan()) << c.task;
        // Without a handler nothing writes the file, and reading a missing file gives an empty
        // string.
        EXPECT_EQ(readFile(out), c.task == "none" ? "" : parameters) << c.task;
    }
}

TEST_F(ElevatedTaskProcess, WithoutTheSwitchTheProgramGoesOn) {
    // 200 is what the probe's main returns once the check has let it go on; that normal return
    // also runs its exit handlers.
    EXPECT_EQ(run("return:0", {marker, "/other"}), 200);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(exitHandlersRan());
}

TEST_F(ElevatedTaskProcess, NotElevatedEndsWithAccessDeniedAndRunsNothing) {
    // The probe gives up root before the check runs. Had it failed to change user it would exit
    // with 201, so 5 can only come from the check or the handler path.
    setenv("PROBE_UID", "65534", 1);
    EXPECT_EQ(run("return:0", {"/" + marker, "job|/bin/true"}), 5);
    EXPECT_FALSE(fs::exists(out));
}

TEST(SystemQueries, VersionTable) {
    using P = platform::VersionPlatform;
    // A version without a row of its own gives 0. For 4.10 the service pack decides: " A " has its
    // A in second place and gives 3, while "A" and " B " stay at 2.
    const struct {
        platform::OsVersion version;
        int code;
    } cases[] = {
        {{P::Unknown, 6, 2, ""}, 0},       {{P::Windows9x, 4, 0, ""}, 1},
        {{P::Windows9x, 4, 10, ""}, 2},    {{P::Windows9x, 4, 10, " B "}, 2},
        {{P::Windows9x, 4, 10, "A"}, 2},  // the letter must be the second character
        {{P::Windows9x, 4, 10, " A "}, 3}, {{P::Windows9x, 4, 90, ""}, 4},
        {{P::Windows9x, 4, 3, ""}, 0},     {{P::Windows9x, 5, 0, ""}, 0},
        {{P::WindowsNT, 3, 51, ""}, 5},    {{P::WindowsNT, 4, 0, "Service Pack 6"}, 5},
        {{P::WindowsNT, 5, 0, ""}, 6},     {{P::WindowsNT, 5, 1, ""}, 7},
        {{P::WindowsNT, 5, 2, ""}, 0},  // XP x64, Server 2003
        {{P::WindowsNT, 6, 0, ""}, 8},     {{P::WindowsNT, 6, 1, ""}, 9},
        {{P::WindowsNT, 6, 2, ""}, 10},    {{P::WindowsNT, 6, 3, ""}, 0},
        {{P::WindowsNT, 10, 0, ""}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::windowsVersionCode(c.version), c.code)
            << static_cast<int>(c.version.platform) << " " << c.version.majorVersion << "."
            << c.version.minorVersion << " '" << c.version.servicePack << "'";
    }
}

TEST(SystemQueries, ThisSystemPassesTheVersionCheckAndReportsItsMachine) {
    // Code 10 belongs to NT 6.2 in the table above, so that is the version this system has to
    // report.
    EXPECT_EQ(platform::windowsVersionCode(platform::osVersion()), 10);
#if defined(__x86_64__)
    EXPECT_TRUE(platform::nativeMachineIsX64());
#else
    EXPECT_FALSE(platform::nativeMachineIsX64());
#endif
    EXPECT_EQ(res::UserIsAdministrator(), geteuid() == 0);
    EXPECT_EQ(res::ProcessIsElevated(), geteuid() == 0);
    char* argv[] = {const_cast<char*>("prog"), const_cast<char*>("a b"), nullptr};
    EXPECT_EQ(platform::programArguments(2, argv), (Args{"prog", "a b"}));
}

}  // namespace
