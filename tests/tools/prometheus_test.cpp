// SPDX-License-Identifier: MIT
#include "prometheus.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "atomic_file.h"

namespace {

namespace fs = std::filesystem;
using kestrel::cli::FormatFamily;
using kestrel::cli::LabelValue;
using kestrel::cli::WriteFileAtomically;

// The value as the text commands show it, then escaped for the format: only
// printable text and valid UTF-8 reach the file.
TEST(LabelValue, WritesTheTextEscapesEscapedForTheFormat) {
  // Two escapings follow one another. A single backslash is doubled for the text form and doubled
  // again for the format, giving four; a newline becomes \n and then \\n. A quote is untouched by
  // the first step and gets one backslash from the second.
  const struct {
    std::string bytes, written;
  } cases[] = {
      {"Harrier X580", "Harrier X580"},
      {"a\\b\"c\"\nd", R"(a\\\\b\"c\"\\nd)"},
      {"tab\tcr\r", R"(tab\\tcr\\r)"},
      {"\xC3\xA9\xF0\x9F\x98\x80", "\xC3\xA9\xF0\x9F\x98\x80"},
      {"esc\x1B[31m bel\x07 del\x7F nul", R"(esc\\x1b[31m bel\\x07 del\\x7f nul)"},
      {"c1\xC2\x9B\xC2\x85", R"(c1\\xc2\\x9b\\xc2\\x85)"},
      {"bad\xFF\xC3", R"(bad\\xff\\xc3)"},
      {std::string("zero\0end", 8), R"(zero\\x00end)"},
  };
  for (const auto& c : cases) EXPECT_EQ(LabelValue(c.bytes), c.written) << c.bytes;
}

TEST(FormatFamily, HelpTypeThenOneLinePerSample) {
  // Help text has its backslash and newline escaped, and a label value its quote as well. The
  // second sample has no labels and is written without braces.
  EXPECT_EQ(FormatFamily({"kestrel_x_info",
                          "Say \\ what\nit is.",
                          "gauge",
                          {{{{"a", "1"}, {"b", "q\""}}, "1"}, {{}, "2"}}}),
            "# HELP kestrel_x_info Say \\\\ what\\nit is.\n"
            "# TYPE kestrel_x_info gauge\n"
            "kestrel_x_info{a=\"1\",b=\"q\\\"\"} 1\n"
            "kestrel_x_info 2\n");
}

// Gives each test an empty folder of its own, in which any file left behind can be counted.
class AtomicFile : public ::testing::Test {
 protected:
  // The process id keeps test processes running at the same time apart. A folder left by an
  // earlier process with the same id is cleared first.
  AtomicFile() : dir_(::testing::TempDir() + "kestrel-atomic-" + std::to_string(getpid())) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~AtomicFile() override { fs::remove_all(dir_); }
  std::string Read(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Counts hidden names too, so a leftover temporary file would show; the empty braces stand for
  // the end iterator.
  std::size_t Entries() { return std::distance(fs::directory_iterator(dir_), {}); }
  std::string dir_;
};

TEST_F(AtomicFile, ReplacesTheFileAndLeavesNothingBeside) {
  const std::string path = dir_ + "/kestrel.prom";
  // The stream is a temporary that closes at the end of this statement, so "old" is on disk before
  // the replacement starts.
  std::ofstream(path) << "old";
  EXPECT_EQ(WriteFileAtomically(path, "new\n"), "");
  EXPECT_EQ(Read(path), "new\n");
  EXPECT_EQ(Entries(), 1u);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The replacement takes over the old file's permissions, which were 0666 less the umask: 0644
  // with a umask of 022.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(AtomicFile, AFailureLeavesTheOldFileAndNoTemporary) {
  fs::create_directory(dir_ + "/taken");
  EXPECT_EQ(WriteFileAtomically(dir_ + "/taken", "x"),
            "a folder is there, and only a regular file is replaced");
  // A missing target is acceptable in itself; here it is making the temporary file that fails, as
  // its folder does not exist.
  EXPECT_EQ(WriteFileAtomically(dir_ + "/missing/kestrel.prom", "x"), std::strerror(ENOENT));
  // The path ends in a slash and leaves no file name, which is refused before the file system is
  // touched.
  EXPECT_EQ(WriteFileAtomically(dir_ + "/", "x"), std::strerror(EISDIR));
  EXPECT_TRUE(fs::is_directory(dir_ + "/taken"));
  EXPECT_EQ(Entries(), 1u);
}

}  // namespace
