#include "nvram/process_runner.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_nvram.h"
#include "process_checks.h"

namespace kestrel::testing {
namespace {

using Pieces = std::vector<std::string>;

Pieces PiecesOf(std::FILE* stream) {
  Pieces pieces;
  ReadPieces(stream, [&](std::string_view piece) { pieces.emplace_back(piece); });
  return pieces;
}

Pieces PiecesOf(std::string bytes) {
  std::FILE* stream = fmemopen(bytes.data(), bytes.size(), "r");
  Pieces pieces = PiecesOf(stream);
  std::fclose(stream);
  return pieces;
}

std::vector<std::size_t> SizesOf(const Pieces& pieces) {
  std::vector<std::size_t> sizes;
  for (const std::string& piece : pieces) sizes.push_back(piece.size());
  return sizes;
}

TEST(ReadPieces, PieceEndsAfterALineFeedOrThe255thByte) {
  EXPECT_EQ(SizesOf(PiecesOf(std::string(254, 'x') + "\n")), std::vector<std::size_t>{255});
  EXPECT_EQ(SizesOf(PiecesOf(std::string(255, 'x') + "\n")), (std::vector<std::size_t>{255, 1}));
  EXPECT_EQ(SizesOf(PiecesOf(std::string(600, 'x') + "\n")),
            (std::vector<std::size_t>{255, 255, 91}));
  EXPECT_EQ(PiecesOf("one\n\ntwo"), (Pieces{"one\n", "\n", "two"}));
  EXPECT_EQ(PiecesOf(""), Pieces{});
}

TEST(ReadPieces, ZeroByteCutsOnlyItsPiece) {
  EXPECT_EQ(PiecesOf(std::string("ab\0cd\nef\n", 9)), (Pieces{"ab", "ef\n"}));
  EXPECT_EQ(PiecesOf(std::string("\0\n", 2)), (Pieces{""}));
}

// A stream whose reads hand out `data` once and then fail for ever.
ssize_t ReadOnceThenFail(void* cookie, char* buffer, size_t size) {
  auto* data = static_cast<std::string*>(cookie);
  if (data->empty()) return -1;
  size_t count = std::min(size, data->size());
  std::memcpy(buffer, data->data(), count);
  data->erase(0, count);
  return static_cast<ssize_t>(count);
}

std::FILE* FailingStream(std::string* data) {
  return fopencookie(data, "r", cookie_io_functions_t{ReadOnceThenFail, nullptr, nullptr, nullptr});
}

TEST(ReadPieces, ReadErrorEndsTheLoop) {
  std::string nothing;
  std::FILE* failing = FailingStream(&nothing);
  EXPECT_EQ(PiecesOf(failing), Pieces{});
  std::fclose(failing);

  std::string some = "first\nsec";
  failing = FailingStream(&some);
  Pieces pieces = PiecesOf(failing);
  ASSERT_FALSE(pieces.empty());
  EXPECT_EQ(pieces.front(), "first\n");
  std::fclose(failing);
}

// Standard error is not part of what is read: "skipped" goes to the test's own.
TEST(ReadCommandPieces, ReadsTheWholeOutputThenReapsTheCommand) {
  Pieces pieces;
  ReadCommandPieces("printf 'a\\nb\\n'; echo skipped >&2; printf d",
                    [&](std::string_view piece) { pieces.emplace_back(piece); });
  EXPECT_EQ(pieces, (Pieces{"a\n", "b\n", "d"}));
  EXPECT_TRUE(NoChildLeft());
}

TEST(RunCommandLine, WaitsForTheCommandWithoutReadingItsOutput) {
  FakeNvram store;
  const std::string done = store.Dir() + "/done";
  const std::size_t descriptors = OpenDescriptorCount();
  RunCommandLine(("yes | head -c 1000000; sleep 0.1; touch " + done).c_str());
  EXPECT_TRUE(std::filesystem::exists(done));
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
  EXPECT_TRUE(NoChildLeft());
}

}  // namespace
}  // namespace kestrel::testing
