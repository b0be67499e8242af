#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "StatusFile.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

// Runs each test in a private, empty working directory and restores the old one afterwards.
class StatusFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous = fs::current_path();
        fs::current_path(directory.path());
    }

    void TearDown() override { fs::current_path(previous); }

    std::string Content() const { return readFile(directory / status::FileName); }

    fs::path previous;
    TempDir directory;
};

}  // namespace

TEST_F(StatusFileTest, WritesEachTextExactlyWithoutLineEnding) {
    for (const char* text : status::All) {
        WriteStatus(text);
        EXPECT_EQ(Content(), text);
    }
    WriteStatus(status::OK);
    EXPECT_EQ(fs::file_size(directory / status::FileName), 2u);
}

TEST_F(StatusFileTest, RewriteTruncatesLongerText) {
    WriteStatus(status::BadUpdateData);
    WriteStatus(status::OK);
    EXPECT_EQ(Content(), "OK");
}

TEST_F(StatusFileTest, UncreatableFileIsSilentlySkipped) {
    // A directory in the file's place defeats the open even for root.
    fs::create_directory(directory / status::FileName);
    WriteStatus(status::OK);
    EXPECT_TRUE(fs::is_directory(directory / status::FileName));
    EXPECT_TRUE(fs::is_empty(directory / status::FileName));
}
