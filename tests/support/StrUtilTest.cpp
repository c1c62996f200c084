/*
 * Tests the helpers that treat a string as parts split by a delimiter, numbered from 1. CountParts
 * counts parts, DelimiterPos finds the position of the nth delimiter, and GetPart and RemovePart
 * read or drop one part, using a shared table of cases. TryStrToInt parses a 32-bit integer
 * strictly.
 */
#include <gtest/gtest.h>

#include "support/StrUtil.h"

using namespace qor::support;

namespace {

TEST(StrUtil, CountParts) {
  EXPECT_EQ(CountParts("", '.'), 0);
  EXPECT_EQ(CountParts("abc", '.'), 1);
  EXPECT_EQ(CountParts("a.b.c", '.'), 3);
  // A lone delimiter makes two empty parts, while an empty string has none.
  EXPECT_EQ(CountParts(".", '.'), 2);
}

TEST(StrUtil, DelimiterPos) {
  // The nth delimiter in "A.B.C" is at 2 or 4; n out of range, zero or negative gives 0.
  EXPECT_EQ(DelimiterPos("A.B.C", 1, '.'), 2);
  EXPECT_EQ(DelimiterPos("A.B.C", 2, '.'), 4);
  EXPECT_EQ(DelimiterPos("A.B.C", 3, '.'), 0);
  EXPECT_EQ(DelimiterPos("A.B.C", 0, '.'), 0);
  EXPECT_EQ(DelimiterPos("A.B.C", -1, '.'), 0);
}

// One table row: the input, the part number, the part GetPart should return, and the string
// RemovePart should leave.
struct PartCase {
  const char* text;
  int n;
  const char* part;
  const char* removed;
};

class StrUtilParts : public ::testing::TestWithParam<PartCase> {};

TEST_P(StrUtilParts, GetAndRemove) {
  const PartCase& c = GetParam();
  EXPECT_EQ(GetPart(c.text, c.n, '.'), c.part) << c.text << " n=" << c.n;
  EXPECT_EQ(RemovePart(c.text, c.n, '.'), c.removed) << c.text << " n=" << c.n;
}

// Index 0 returns the whole text from GetPart, while 4 and -2 return "". In every out-of-range row
// RemovePart leaves the text unchanged, and removing an empty middle part of "A..C" leaves "A.C".
INSTANTIATE_TEST_SUITE_P(Table, StrUtilParts,
                         ::testing::Values(PartCase{"A.B.C", 1, "A", "B.C"}, PartCase{"A.B.C", 2, "B", "A.C"},
                                           PartCase{"A.B.C", 3, "C", "A.B"}, PartCase{"A.B.C", 4, "", "A.B.C"},
                                           PartCase{"A.B.C", 0, "A.B.C", "A.B.C"},
                                           PartCase{"A.B.C", -2, "", "A.B.C"}, PartCase{"A..C", 2, "", "A.C"},
                                           PartCase{".", 1, "", ""}, PartCase{".", 2, "", ""},
                                           PartCase{"", 1, "", ""}, PartCase{"solo", 1, "solo", ""}),
                         [](const auto& row) { return "Row" + std::to_string(row.index); });

TEST(StrUtil, TryStrToInt) {
  // Surrounding blanks and a sign are accepted. INT32_MIN parses, but one above INT32_MAX gives
  // nullopt, as do exponents, decimals, hex and inner blanks.
  EXPECT_EQ(TryStrToInt(" 12 "), 12);
  EXPECT_EQ(TryStrToInt("-3"), -3);
  EXPECT_EQ(TryStrToInt("+4"), 4);
  EXPECT_EQ(TryStrToInt("-2147483648"), INT32_MIN);
  EXPECT_EQ(TryStrToInt("2147483648"), std::nullopt);
  EXPECT_EQ(TryStrToInt("99999999999999999999"), std::nullopt);
  for (const char* bad : {"", " ", "-", "1e3", "1.5", "0x10", "1 2"})
    EXPECT_EQ(TryStrToInt(bad), std::nullopt) << bad;
}

}  // namespace
