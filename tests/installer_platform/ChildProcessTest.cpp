/*
 * Exercises starting programs and waiting for them, using a helper that records its current
 * directory and arguments in the file named by ARGV_DUMP_FILE. The fixture sets that variable; a
 * test starts the helper, waits for its end and reads the record back. Environment and current
 * directory belong to the whole test process, so SetUp and TearDown keep one test's changes from
 * reaching the next.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

#include "ChildProcess.h"
#include "TempDir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

platform::StartRequest startRequest(const std::string& file, const std::string& parameters,
                                    const std::string& startFolder = {}) {
    platform::StartRequest request;
    request.file = file;
    request.parameters = parameters;
    request.startFolder = startFolder;
    return request;
}

// What the dump program recorded: its current directory, then its arguments from number 0.
struct Dump {
    std::string cwd;
    std::vector<std::string> argv;
};

// Every field ends in a NUL character: "/tmp\0prog\0a\0" gives the directory /tmp and the
// arguments prog and a. Empty arguments are kept, and text after the last NUL is ignored.
Dump readDump(const fs::path& file) {
    const std::string text = readFile(file);
    Dump dump;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
        if (dump.cwd.empty() && start == 0) {
            dump.cwd = text.substr(0, end);
        } else {
            dump.argv.push_back(text.substr(start, end - start));
        }
    }
    return dump;
}

class ChildProcessTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("ARGV_DUMP_FILE", dumpFile.c_str(), 1);
        // Clears a delay that an earlier test may have set.
        unsetenv("ARGV_DUMP_DELAY_MS");
        ASSERT_TRUE(getcwd(ownCwd, sizeof ownCwd));
    }
    // Runs before the members are destroyed, so the process has left the temporary folder by the
    // time dir goes.
    void TearDown() override { EXPECT_EQ(chdir(ownCwd), 0); }

    // Starts the dump program with `parameters`, waits and returns what it recorded.
    Dump run(const std::string& parameters) {
        // Returns after the helper has ended, so the record is complete when it is read.
        EXPECT_EQ(platform::startAndWait(ARGV_DUMP_PATH, parameters), 0u);
        return readDump(dumpFile);
    }

    TempDir dir;
    // Initialised from dir, so it must stay declared after it.
    fs::path dumpFile = dir / "dump";
    char ownCwd[4096] = {};
};

TEST_F(ChildProcessTest, ArgumentsReachTheProgramSplitTheWindowsWay) {
    const Dump dump =
        run(R"(first "second arg"  th\"ird "C:\path with blank\\" "" "say ""hi""" \\server\x)");
    // A backslash before a quote makes the quote literal, two before a closing quote give one
    // backslash, and a doubled quote inside quotes gives one. Backslashes not followed by a quote
    // stay as they are, as in \\server\x.
    const std::vector<std::string> expected = {
        ARGV_DUMP_PATH,           "first", "second arg", "th\"ird",
        R"(C:\path with blank\)", "",      "say \"hi\"", R"(\\server\x)"};
    EXPECT_EQ(dump.argv, expected);
}

TEST_F(ChildProcessTest, NoShellEverSeesTheParameterText) {
    const fs::path witness = dir / "witness";
    const std::string touch = "touch " + witness.string();
    const std::string text = "; " + touch + " && " + touch + " | $(" + touch + ") `" + touch +
                             "` > " + (dir / "redirected").string() + " $HOME *";
    const Dump dump = run(text);
    // Stops the test here if there are too few arguments for the access to number 1.
    ASSERT_GE(dump.argv.size(), 2u);
    EXPECT_EQ(dump.argv[1], ";");
    EXPECT_EQ(dump.argv.back(), "*");
    EXPECT_NE(std::find(dump.argv.begin(), dump.argv.end(), "$HOME"), dump.argv.end());
    EXPECT_NE(std::find(dump.argv.begin(), dump.argv.end(), "|"), dump.argv.end());
    EXPECT_FALSE(fs::exists(witness));
    EXPECT_FALSE(fs::exists(dir / "redirected"));
}

TEST_F(ChildProcessTest, EmptyParameterTextGivesNoArguments) {
    EXPECT_EQ(run("").argv, std::vector<std::string>{ARGV_DUMP_PATH});
}

TEST_F(ChildProcessTest, TheProgramInheritsTheCurrentDirectorySetBeforeTheStart) {
    const fs::path folder = dir / "with blank";
    fs::create_directory(folder);
    ASSERT_TRUE(platform::setCurrentDirectory(folder.string()));
    // The helper may report its directory with symbolic links resolved, so the expected path is
    // resolved as well.
    EXPECT_EQ(fs::path(run("").cwd), fs::canonical(folder));
    EXPECT_FALSE(platform::setCurrentDirectory((dir / "missing").string()));
    EXPECT_FALSE(platform::setCurrentDirectory(""));
    // The two failed calls must have left the directory unchanged.
    EXPECT_EQ(fs::current_path(), fs::canonical(folder));
}

TEST_F(ChildProcessTest, AStartFolderIsWhereTheProgramStartsWhateverTheCurrentDirectory) {
    const fs::path folder = dir / "with blank";
    fs::create_directory(folder);
    ASSERT_TRUE(platform::setCurrentDirectory(dir.path().string()));
    platform::StartResult started =
        platform::startProgram(startRequest(ARGV_DUMP_PATH, "", folder.string()));
    ASSERT_TRUE(started.process);
    started.process->wait();
    EXPECT_EQ(fs::path(readDump(dumpFile).cwd), fs::canonical(folder));
    // Only the program's: this process stays where it was.
    EXPECT_EQ(fs::current_path(), fs::canonical(dir.path()));
}

TEST_F(ChildProcessTest, AProgramThatCannotStartFailsAtOnce) {
    const fs::path notExecutable = dir / "plain.txt";
    // If anything did run this script, it would leave the file "ran" behind, which is checked at
    // the end.
    writeFile(notExecutable, "#!/bin/sh\ntouch " + (dir / "ran").string() + "\n");
    chmod(notExecutable.c_str(), 0644);
    const struct {
        fs::path file;
        int error;
    } cases[] = {{dir / "missing", ENOENT}, {notExecutable, EACCES}, {dir.path(), EACCES}};
    for (const auto& c : cases) {
        const auto before = Clock::now();
        platform::StartResult started = platform::startProgram(startRequest(c.file.string(), "x"));
        EXPECT_FALSE(started.process) << c.file;
        // The error is the plain errno value, and startAndWait returns the same number.
        EXPECT_EQ(started.error, static_cast<std::uint32_t>(c.error)) << c.file;
        EXPECT_EQ(platform::startAndWait(c.file.string(), ""), static_cast<std::uint32_t>(c.error));
        EXPECT_LT(Clock::now() - before, 5s) << c.file;
    }
    EXPECT_FALSE(fs::exists(dir / "ran"));
}

TEST_F(ChildProcessTest, WaitsEndOnlyWhenTheProgramHasEnded) {
    setenv("ARGV_DUMP_DELAY_MS", "300", 1);
    // Blocking wait.
    ASSERT_EQ(platform::startAndWait(ARGV_DUMP_PATH, "blocking"), 0u);
    EXPECT_EQ(readDump(dumpFile).argv.back(), "blocking");
    // Removed so that the second half cannot pass by reading the first record.
    fs::remove(dumpFile);

    // Wait in small steps, as a caller does that keeps its window painted meanwhile.
    platform::StartResult started = platform::startProgram(startRequest(ARGV_DUMP_PATH, "stepped"));
    ASSERT_TRUE(started.process);
    // One millisecond is far less than the helper's delay of 300, so the program must still be
    // running.
    EXPECT_FALSE(started.process->waitFor(1ms));
    int steps = 1;
    // Keeps the loop from running forever if the end is never reported.
    const auto deadline = Clock::now() + 30s;
    while (!started.process->waitFor(20ms) && Clock::now() < deadline) {
        ++steps;
    }
    // At 20 ms a step, the 300 ms delay takes about 15 rounds.
    EXPECT_GT(steps, 1);
    EXPECT_EQ(readDump(dumpFile).argv.back(), "stepped");
    // Once ended it stays ended, and a blocking wait returns at once.
    EXPECT_TRUE(started.process->waitFor(0ms));
    started.process->wait();
}

}  // namespace
