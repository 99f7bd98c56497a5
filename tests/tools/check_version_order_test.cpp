// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "check/version_order.h"

namespace {

using kestrel::cli::check::CompareVersions;

TEST(CompareVersions, PieceByPiece) {
  const struct {
    std::string found, wanted;
    int order;  // the sign of CompareVersions(found, wanted)
  } cases[] = {
      {"580.82.09", "580.82.09", 0},
      {"580.82.10", "580.82.09", 1},
      {"580.9", "580.82", -1},  // numbers, not text: 9 < 82
      {"590.44.01", "580.82.09", 1},
      {"1.2", "1.2.0", 0},  // a missing piece is 0
      {"1.2", "1.2.1", -1},
      {"1.2.0.0", "1.2", 0},
      {"001.02", "1.2", 0},             // leading zeros are no part of a number
      {"0x000001f8", "0x1f9", -1},      // hex numbers
      {"0x00413C00", "0x00413c00", 0},  // of either case
      {"0x00413d00", "0x00413c00", 1},
      {"88.00.4f.00.0b", "88.00.51.00.02", -1},  // fixed-width hex pieces order as text
      {"95.04.65.00.1d", "95.04.65.00.13", 1},
      {"95.04.65.00.1D", "95.04.65.00.1d", 0},
      {"113-D71407-102", "113-D71407-101", 1},  // no number: text
      {"113-D71407-102", "113-D71407-102", 0},
      {"10", "0x9", 1},   // a decimal and a hex piece compare as text: "1" after "0"
      {"1.a", "1.0", 1},  // a text piece after a number piece's text
      {"1", "1.a", -1},   // the missing piece "0" before "a"
      {"2024.1", "2023.12", 1},
  };
  for (const auto& c : cases) {
    const int order = CompareVersions(c.found, c.wanted);
    EXPECT_EQ((order > 0) - (order < 0), c.order) << c.found << " against " << c.wanted;
    const int reverse = CompareVersions(c.wanted, c.found);
    EXPECT_EQ((reverse > 0) - (reverse < 0), -c.order) << c.wanted << " against " << c.found;
  }
}

}  // namespace
