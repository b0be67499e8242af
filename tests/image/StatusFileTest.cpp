#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "StatusFile.h"

namespace fs = std::filesystem;

namespace {

// Runs each test in a private, empty working directory and restores the old one afterwards.
class StatusFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "image_status_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory = pattern;
        fs::current_path(directory);
    }

    void TearDown() override {
        fs::current_path(previous);
        fs::remove_all(directory);
    }

    std::string Content() const {
        std::ifstream in(directory / status::FileName, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path previous;
    fs::path directory;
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
