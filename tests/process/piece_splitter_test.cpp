// SPDX-License-Identifier: MIT
#include "process/piece_splitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kestrel::testing {
namespace {

using Pieces = std::vector<std::string>;

// The pieces of `bytes` fed in chunks of `chunk` bytes.
Pieces PiecesOf(const std::string& bytes, std::size_t chunk) {
  Pieces pieces;
  const PieceHandler handler = [&](std::string_view piece) { pieces.emplace_back(piece); };
  PieceSplitter splitter(handler);
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    splitter.Feed(std::string_view(bytes).substr(at, chunk));
  }
  splitter.Finish();
  return pieces;
}

struct SplitCase {
  const char* name;
  std::string bytes;
  Pieces pieces;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class PieceSplitting : public ::testing::TestWithParam<SplitCase> {};

// However the reads fell, the pieces are the same.
TEST_P(PieceSplitting, PiecesDoNotDependOnTheChunks) {
  for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{255}, std::size_t{4096}}) {
    EXPECT_EQ(PiecesOf(GetParam().bytes, chunk), GetParam().pieces) << "chunks of " << chunk;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Output, PieceSplitting,
    ::testing::Values(
        SplitCase{"LineOf255", std::string(254, 'x') + "\n", {std::string(254, 'x') + "\n"}},
        SplitCase{"LineOf256", std::string(255, 'x') + "\n", {std::string(255, 'x'), "\n"}},
        SplitCase{"LongLine",
                  std::string(600, 'x') + "\n",
                  {std::string(255, 'x'), std::string(255, 'x'), std::string(90, 'x') + "\n"}},
        SplitCase{"EmptyLinesAndUnfinishedLast", "one\n\ntwo", {"one\n", "\n", "two"}},
        SplitCase{"Nothing", "", {}},
        SplitCase{"ZeroByteCutsOnlyItsPiece", std::string("ab\0cd\nef\n", 9), {"ab", "ef\n"}},
        SplitCase{"ZeroByteFirst", std::string("\0\n", 2), {""}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrel::testing
