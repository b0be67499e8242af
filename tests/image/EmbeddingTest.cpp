#include <gtest/gtest.h>

#include <string>
#include <vector>

extern const char* const FirmwareLines[];
extern const int FirmwareLineCount;

// Each line of the awkward file must come back byte for byte, with only the line endings gone:
// nothing behind a checksum can end the string literal or change a character.
TEST(Embedding, KeepsEveryLineVerbatimAndStripsOnlyLineEndings) {
    const std::vector<std::string> expected = {
        ":00000001FF",
        ":00000001FF\"quoted\" \\ back\\slash",
        ":00000001FF?\?=?\?/ trigraph",
        ":00000001FF; semi;colon [[x]] ]=] ${VAR} @VAR@ $<1:x>",
        ":00000001FF\ttab",
        ":00000001FFlone\rcarriage",
        ":00000001FF\"123 and \\0",
        ":00000001FF UTF-8 \xC3\xA4",
        ":00000001FF*/ last line without ending",
    };
    ASSERT_EQ(FirmwareLineCount, static_cast<int>(expected.size()));
    for (int i = 0; i < FirmwareLineCount; ++i) {
        EXPECT_EQ(FirmwareLines[i], expected[i]) << "line " << i;
    }
}
