#include <gtest/gtest.h>

#include <string>
#include <vector>

extern const char* const FirmwareLines[];
extern const int FirmwareLineCount;

// Each line of the awkward file must come back byte for byte, with only the line endings gone.
TEST(Embedding, KeepsEveryLineVerbatimAndStripsOnlyLineEndings) {
    const std::vector<std::string> expected = {
        ":00000001FF",
        "\"quoted\" \\ back\\slash",
        "?\?=?\?/ trigraph",
        "; semi;colon [[x]] ]=] ${VAR} @VAR@ $<1:x>",
        "",
        "tab\there",
        "lone\rcarriage",
        "\"123 and \\0",
        "UTF-8 \xC3\xA4",
        "*/ last line without ending",
    };
    ASSERT_EQ(FirmwareLineCount, static_cast<int>(expected.size()));
    for (int i = 0; i < FirmwareLineCount; ++i) {
        EXPECT_EQ(FirmwareLines[i], expected[i]) << "line " << i;
    }
}
