#include <gtest/gtest.h>

#include "CommandLine.h"

using platform::splitArguments;
using Args = std::vector<std::string>;

struct SplitCase {
    const char* text;
    Args expected;
};

class SplitArguments : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitArguments, FollowsTheWindowsRules) {
    EXPECT_EQ(splitArguments(GetParam().text), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitArguments,
    testing::Values(
        SplitCase{"", {}}, SplitCase{" \t ", {}},
        // Blanks and tabs separate; runs of them and blanks at the ends count for nothing.
        SplitCase{"  a  b\tc ", {"a", "b", "c"}},
        // A quoted run keeps its blanks and may sit inside an argument.
        SplitCase{R"("a b" c)", {"a b", "c"}}, SplitCase{R"(a"b c"d)", {"ab cd"}},
        SplitCase{R"("unclosed run)", {"unclosed run"}},
        // Empty quotes are an empty argument of their own.
        SplitCase{R"(a "" b)", {"a", "", "b"}}, SplitCase{R"("")", {""}},
        // Inside a quoted run "" is one literal quote and the run goes on.
        SplitCase{R"("a""b c")", {"a\"b c"}}, SplitCase{R"("a""")", {"a\""}},
        // Backslashes are literal unless a quote follows them.
        SplitCase{R"(C:\dir\file.exe \\server\share)", {R"(C:\dir\file.exe)", R"(\\server\share)"}},
        SplitCase{R"(\"a)", {"\"a"}}, SplitCase{R"(a\\\"b)", {R"(a\"b)"}},
        SplitCase{R"(a\\"b c")", {R"(a\b c)"}},
        SplitCase{R"("C:\path with blank\\" next)", {R"(C:\path with blank\)", "next"}},
        SplitCase{R"("C:\dir\" still)", {R"(C:\dir" still)"}},
        SplitCase{R"(trailing\\)", {R"(trailing\\)"}},
        // Nothing else is special.
        SplitCase{"a;b|c&&d $(x) `y` > f 'q r'", {"a;b|c&&d", "$(x)", "`y`", ">", "f", "'q", "r'"}},
        SplitCase{"\xC3\xA4nd\xC3\xA9 \"\xE2\x82\xAC \"",
                  {"\xC3\xA4nd\xC3\xA9", "\xE2\x82\xAC "}}));
