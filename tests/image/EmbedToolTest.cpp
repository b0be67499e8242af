// The build's check of the firmware file: a file the flasher's reader would refuse stops the
// build with the file, the line and the reason, and leaves no source to compile.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "TempDir.h"

namespace {

namespace fs = std::filesystem;

// exitCode stays -1 when the command did not end by a normal exit, so such a run cannot be
// mistaken for the 0 or 1 that the tests expect.
struct ToolRun {
    int exitCode = -1;
    std::string errors;
};

class EmbedTool : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::string& content) const {
        writeFile(dir / name, content);
        return dir.file(name);
    }

    // Goes through the shell, with standard error sent to a file that is read back afterwards. The
    // quotes keep a path with spaces in one piece, so no path may itself hold a single quote. The
    // options stay unquoted: an empty string then adds no argument at all.
    ToolRun run(const std::string& options, const std::string& hex) const {
        const fs::path errors = dir / "errors.txt";
        const std::string command = std::string("'") + EMBED_FIRMWARE_PATH + "' " + options + " '" +
                                    hex + "' '" + output().string() + "' 2>'" + errors.string() +
                                    "'";
        const int status = std::system(command.c_str());
        ToolRun result;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.errors = readFile(errors);
        return result;
    }

    fs::path output() const { return dir / "lines.cpp"; }

    // GoogleTest builds a new fixture object for each test, so errors.txt and lines.cpp are not
    // shared between tests.
    TempDir dir;
};

struct Refusal {
    const char* name;
    std::string content;
    std::string where;  // what follows the file name in the message
};

// The parameter comes in through WithParamInterface because EmbedTool already derives from Test;
// TestWithParam would bring in a second Test base.
class EmbedToolRefuses : public EmbedTool, public ::testing::WithParamInterface<Refusal> {};

TEST_P(EmbedToolRefuses, NamingTheLineAndTheReason) {
    const std::string hex = write("firmware.hex", GetParam().content);
    // A source from an earlier build must not survive a refused file.
    writeFile(output(), "stale");

    const ToolRun result = run("", hex);

    EXPECT_EQ(result.exitCode, 1);
    // Compares the whole error output, so a second message or a missing line end fails too.
    EXPECT_EQ(result.errors, hex + GetParam().where + "\n");
    EXPECT_FALSE(fs::exists(output()));
}

const std::string Upper0000 = ":020000040000FA";
const std::string Data = ":0400100012345678D8";
const std::string End = ":00000001FF";

INSTANTIATE_TEST_SUITE_P(
    Files, EmbedToolRefuses,
    ::testing::Values(
        Refusal{"BlankLine", Upper0000 + "\n" + Data + "\n\n" + End + "\n", ":3: empty line"},
        Refusal{"BlankLineAtTheEnd", Upper0000 + "\r\n" + End + "\r\n\r\n", ":3: empty line"},
        Refusal{"LowerCaseDigits", Upper0000 + "\n:04001000abcdef0184\n" + End,
                ":2: data byte missing or not upper-case hexadecimal"},
        Refusal{"WrongChecksum", Upper0000 + "\n" + Data.substr(0, 17) + "D9\n",
                ":2: checksum missing or wrong"},
        Refusal{"SegmentAddress", ":020000021000EC\n" + End,
                ":1: record type other than 00, 01 and 04"},
        Refusal{"NoRecords", "", ":1: empty file"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST_F(EmbedTool, AcceptedFileBecomesTheLinesSource) {
    const std::string hex = write("firmware.hex", Upper0000 + "\r\n" + Data + "\r\n" + End);
    const ToolRun result = run("", hex);
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    const std::string source = readFile(output());
    // The closing brace right after the last entry shows that nothing was added behind it, and the
    // quotes that the CRs are gone.
    EXPECT_NE(
        source.find("    \"" + Upper0000 + "\",\n    \"" + Data + "\",\n    \"" + End + "\",\n};"),
        std::string::npos)
        << source;
    EXPECT_NE(source.find("FirmwareLineCount = 3;"), std::string::npos) << source;
}

// Tests build a flasher that carries a bad image on purpose; the blank line then stays a line.
TEST_F(EmbedTool, UncheckedEmbedsWhatTheReaderWouldRefuse) {
    const std::string hex = write("firmware.hex", End + "\n\n" + End + "\n");
    const ToolRun result = run("--unchecked", hex);
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    const std::string source = readFile(output());
    EXPECT_NE(source.find("    \"\",\n"), std::string::npos) << source;
    // Two records and the blank line between them make 3; the final line ending starts no fourth
    // line.
    EXPECT_NE(source.find("FirmwareLineCount = 3;"), std::string::npos) << source;
}

}  // namespace
