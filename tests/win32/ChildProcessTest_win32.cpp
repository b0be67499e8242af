// Programs started through the shell and waited for, as the wizard starts the flasher and the
// driver installer. The started program is a small helper that records its current directory
// and its arguments as the C run-time split them from its command line.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "CommandLine.h"
#include "TempDir.h"
#include "TestFiles.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

platform::StartRequest startRequest(const std::string& file, const std::string& parameters,
                                    const std::string& startFolder = {},
                                    bool skipZoneCheck = false) {
    platform::StartRequest request;
    request.file = file;
    request.parameters = parameters;
    request.startFolder = startFolder;
    request.skipZoneCheck = skipZoneCheck;
    return request;
}

struct Dump {
    std::string cwd;
    std::vector<std::string> argv;
};

// The helper's record: its current directory, then its arguments from number 0, each closed
// by a NUL byte.
Dump readDump(const fs::path& file) {
    const std::string text = readFile(file);
    Dump dump;
    bool first = true;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
        if (first) {
            dump.cwd = text.substr(0, end);
            first = false;
        } else {
            dump.argv.push_back(text.substr(start, end - start));
        }
    }
    return dump;
}

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

class ChildProcess : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(helper)) << helper;
        ownCwd = fs::current_path();
        SetEnvironmentVariableW(L"ARGV_DUMP_FILE", dumpFile.wstring().c_str());
        SetEnvironmentVariableW(L"ARGV_DUMP_DELAY_MS", nullptr);
    }
    void TearDown() override {
        SetEnvironmentVariableW(L"ARGV_DUMP_FILE", nullptr);
        SetEnvironmentVariableW(L"ARGV_DUMP_DELAY_MS", nullptr);
        fs::current_path(ownCwd);
    }

    // Starts `program` with `parameters`, waits and returns what it recorded.
    Dump run(const fs::path& program, const std::string& parameters) {
        fs::remove(dumpFile);
        EXPECT_EQ(platform::startAndWait(program.string(), parameters), 0u);
        return readDump(dumpFile);
    }

    TempDir dir;
    fs::path dumpFile = dir / "dump";
    fs::path helper = besideThisProgram("win32_argv_dump.exe");
    fs::path ownCwd;
};

TEST_F(ChildProcess, ArgumentsReachTheProgramAsTheParameterTextReads) {
    // The helper also runs from a path with blanks, as a kit under "Program Files" would.
    const fs::path folder = dir / "with blank";
    fs::create_directory(folder);
    const fs::path blankHelper = folder / "argv dump.exe";
    fs::copy_file(helper, blankHelper);

    const std::string text =
        R"(first "second arg"  th\"ird "C:\path with blank\\" "" "say ""hi""" \\server\x)";
    const std::vector<std::string> arguments = {
        "first", "second arg", "th\"ird",      R"(C:\path with blank\)",
        "",      "say \"hi\"", R"(\\server\x)"};
    // The same split as the one the other systems use in place of the C run-time.
    ASSERT_EQ(platform::splitArguments(text), arguments);
    for (const fs::path& program : {helper, blankHelper}) {
        SCOPED_TRACE(program.string());
        const Dump dump = run(program, text);
        ASSERT_FALSE(dump.argv.empty());
        EXPECT_EQ(lowerCase(fs::path(dump.argv[0]).filename().string()),
                  lowerCase(program.filename().string()));
        EXPECT_EQ(std::vector<std::string>(dump.argv.begin() + 1, dump.argv.end()), arguments);
    }
    // What the wizard passes in practice.
    EXPECT_EQ(run(helper, "COM3").argv.size(), 2u);
    EXPECT_EQ(run(helper, "/s").argv.back(), "/s");
}

TEST_F(ChildProcess, EmptyParameterTextGivesNoArguments) {
    EXPECT_EQ(run(helper, "").argv.size(), 1u);
}

TEST_F(ChildProcess, TheProgramInheritsTheCurrentDirectorySetBeforeTheStart) {
    const fs::path folder = dir / "with blank";
    fs::create_directory(folder);
    ASSERT_TRUE(platform::setCurrentDirectory(folder.string()));
    const Dump dump = run(helper, "");
    std::printf("the helper's current directory: %s\n", dump.cwd.c_str());
    EXPECT_TRUE(fs::equivalent(dump.cwd, folder)) << dump.cwd;
    EXPECT_FALSE(platform::setCurrentDirectory((dir / "missing").string()));
    EXPECT_FALSE(platform::setCurrentDirectory(""));
    EXPECT_TRUE(fs::equivalent(fs::current_path(), folder));
}

// The wizard names the folder of the driver installer and the flasher as their start folder;
// the elevated-task mode's start keeps the current directory.
TEST_F(ChildProcess, AStartFolderIsWhereTheProgramStartsWhateverTheCurrentDirectory) {
    const fs::path folder = dir / "with blank";
    fs::create_directory(folder);
    ASSERT_TRUE(platform::setCurrentDirectory(dir.path().string()));
    for (const bool skipZoneCheck : {false, true}) {
        fs::remove(dumpFile);
        platform::StartResult started = platform::startProgram(
            startRequest(helper.string(), "", folder.string(), skipZoneCheck));
        ASSERT_TRUE(started.process);
        started.process->wait();
        const std::string cwd = readDump(dumpFile).cwd;
        EXPECT_TRUE(fs::equivalent(cwd, folder)) << cwd;
    }
    EXPECT_TRUE(fs::equivalent(fs::current_path(), dir.path()));
    EXPECT_TRUE(fs::equivalent(run(helper, "").cwd, dir.path()));
}

TEST_F(ChildProcess, AProgramThatCannotStartFailsAtOnce) {
    const struct {
        std::string file;
        std::uint32_t error;
    } cases[] = {{(dir / "missing.exe").string(), ERROR_FILE_NOT_FOUND},
                 {(dir / "no folder" / "missing.exe").string(), ERROR_PATH_NOT_FOUND},
                 {"kit-no-such-program.exe", ERROR_FILE_NOT_FOUND}};
    for (const auto& c : cases) {
        const auto before = Clock::now();
        platform::StartResult started = platform::startProgram(startRequest(c.file, "x"));
        EXPECT_FALSE(started.process) << c.file;
        EXPECT_EQ(started.error, c.error) << c.file;
        EXPECT_EQ(platform::startAndWait(c.file, ""), c.error) << c.file;
        EXPECT_LT(Clock::now() - before, 10s) << c.file;
    }
}

TEST_F(ChildProcess, WaitsEndOnlyWhenTheProgramHasEnded) {
    SetEnvironmentVariableW(L"ARGV_DUMP_DELAY_MS", L"300");
    // Blocking wait: the record exists once it returns.
    EXPECT_EQ(run(helper, "blocking").argv.back(), "blocking");

    // Waits in small steps, as a caller does that keeps its window painted meanwhile.
    fs::remove(dumpFile);
    platform::StartResult started =
        platform::startProgram(startRequest(helper.string(), "stepped"));
    ASSERT_TRUE(started.process);
    EXPECT_FALSE(started.process->waitFor(1ms));
    int steps = 1;
    const auto deadline = Clock::now() + 30s;
    while (!started.process->waitFor(20ms) && Clock::now() < deadline) {
        ++steps;
    }
    EXPECT_GT(steps, 1);
    EXPECT_EQ(readDump(dumpFile).argv.back(), "stepped");
    // Once ended it stays ended, and a blocking wait returns at once.
    EXPECT_TRUE(started.process->waitFor(0ms));
    started.process->wait();
}

}  // namespace
