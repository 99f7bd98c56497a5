// SPDX-License-Identifier: MIT
#include "json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kestrel::cli::JsonString;

// Feeds raw byte strings to JsonString and compares the result, surrounding quotes included, with
// the exact text expected. Each row of the table at the bottom becomes a test of its own through
// the parameterized fixture, so a new case needs only a new row.
struct JsonCase {
  std::string input;
  std::string expected;
};

class JsonStringTest : public ::testing::TestWithParam<JsonCase> {};

TEST_P(JsonStringTest, EscapesIntoValidJson) {
  EXPECT_EQ(JsonString(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, JsonStringTest,
    ::testing::Values(JsonCase{"", R"("")"}, JsonCase{"113-RETAIL--000", R"("113-RETAIL--000")"},
                      JsonCase{"a\"b\\c", R"("a\"b\\c")"},
                      JsonCase{"line\nnext\ttab\rcr", R"("line\nnext\ttab\rcr")"},
                      JsonCase{"\x01\x1f\x7f", R"("\u0001\u001f\u007f")"},
                      // Valid UTF-8 passes through whole.
                      JsonCase{"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
                               "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
                      // Stray, truncated, overlong and surrogate forms are escaped byte by byte.
                      JsonCase{"\xff\xfe", R"("\u00ff\u00fe")"}, JsonCase{"\xc3", R"("\u00c3")"},
                      JsonCase{"\xe2\x82", R"("\u00e2\u0082")"},
                      JsonCase{"\xc0\xaf", R"("\u00c0\u00af")"},
                      JsonCase{"\xed\xa0\x80", R"("\u00ed\u00a0\u0080")"},
                      JsonCase{"\xf4\x90\x80\x80", R"("\u00f4\u0090\u0080\u0080")"}));

}  // namespace
