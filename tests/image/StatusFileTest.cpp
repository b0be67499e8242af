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

TEST_F(StatusFileTest, FallbackFolderIsAskedOnlyWhenTheCurrentFolderRefuses) {
    const fs::path fallback = directory / "user";
    fs::create_directory(fallback);
    int asked = 0;
    const auto userFolder = [&] {
        ++asked;
        return fallback;
    };

    WriteStatus(status::OK, userFolder);
    EXPECT_EQ(Content(), "OK");
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(fs::exists(fallback / status::FileName));

    fs::remove(directory / status::FileName);
    fs::create_directory(directory / status::FileName);
    WriteStatus(status::BadUpdateData, userFolder);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(readFile(fallback / status::FileName), status::BadUpdateData);

    // Neither place takes it: nothing is written and nothing is thrown.
    fs::remove(fallback / status::FileName);
    fs::create_directory(fallback / status::FileName);
    WriteStatus(status::OK, userFolder);
    EXPECT_TRUE(fs::is_directory(fallback / status::FileName));
    WriteStatus(status::OK, [] { return fs::path(); });
}

TEST_F(StatusFileTest, AResultThatDoesNotFitIsNotLeftHalfWritten) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full here";
    }
    // /dev/full takes the open and refuses every byte, as a full disk does. Only a regular file
    // is cleaned up, so the node stays.
    EXPECT_FALSE(WriteStatusFile("/dev/full", status::OK));
    EXPECT_TRUE(fs::exists("/dev/full"));
    EXPECT_TRUE(WriteStatusFile(directory / "x.dat", status::OK));
    EXPECT_EQ(readFile(directory / "x.dat"), "OK");
}
