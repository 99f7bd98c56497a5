// SPDX-License-Identifier: MIT
#ifndef KESTREL_TESTS_SUPPORT_FAKE_NVRAM_H
#define KESTREL_TESTS_SUPPORT_FAKE_NVRAM_H

// The fake firmware variable tool and its store, shared by the tool
// (fake_nvram/main.cpp) and the test fixture below.
//
// The store is the folder named by FAKE_NVRAM_STATE:
//   vars/<hex of NAME>   one file per variable, holding its value's bytes
//   invocations          every argument vector the tool got, argv[0] included:
//                        per call "<argc>\n", then per argument "<length>:<bytes>\n"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::testing::fake_nvram {

inline constexpr const char* kStateVariable = "FAKE_NVRAM_STATE";
inline constexpr const char* kVariablesFolder = "vars";
inline constexpr const char* kInvocationsFile = "invocations";

// How the tool behaves, named by FAKE_NVRAM_MODE (unset: as a real tool):
//   chatty   writes kChatterBytes of lines naming no variable to its standard
//            output before it acts, more than a pipe holds unread
//   hang     after a listing (-p), keeps its output open and never ends
//   endless  prints its listing (-p) again and again, never ending
//   slow     after a listing (-p), waits kSlowSeconds, then ends
//   fail     a listing (-p) prints nothing and exits with status 2
//   crash    a listing (-p) prints nothing and dies of SIGSEGV
inline constexpr const char* kModeVariable = "FAKE_NVRAM_MODE";
inline constexpr unsigned kSlowSeconds = 3;
inline constexpr std::size_t kChatterBytes = 256 * 1024;

// File name of a variable: its name in lowercase hexadecimal, so that any
// name (even one holding '/') stays one file and the files sort by name.
inline std::string VariableFileName(std::string_view name) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string file;
  for (unsigned char c : name) {
    file += kDigits[c >> 4];
    file += kDigits[c & 0xF];
  }
  return file;
}

}  // namespace kestrel::testing::fake_nvram

namespace kestrel::testing {

// Test fixture: a private store for the fake tool, and the fake tool first on
// PATH, for the fixture's lifetime. Not copyable; one at a time per process.
class FakeNvram {
 public:
  // Which `nvram` the commands find on PATH.
  enum class Tool {
    kFake,  // the fake tool, first on PATH before the original PATH
    kNone,  // none: PATH is an empty folder, so `nvram` (and `grep`) cannot start
  };

  // Makes the temporary store folder, sets FAKE_NVRAM_STATE to it and sets PATH.
  explicit FakeNvram(Tool tool = Tool::kFake);
  // Restores PATH and FAKE_NVRAM_STATE and removes the store folder.
  ~FakeNvram();
  FakeNvram(const FakeNvram&) = delete;
  FakeNvram& operator=(const FakeNvram&) = delete;

  // The folder that holds the fake tool (the build's fakebin/).
  static std::string ToolDir();

  // The temporary store folder; tests may put their own files in it.
  const std::string& Dir() const { return dir_; }
  // Sets a variable directly in the store (no invocation is recorded).
  void Set(const std::string& name, const std::string& value) const;
  // A variable's value, or nullopt when it does not exist.
  std::optional<std::string> Get(const std::string& name) const;
  // Every argument vector the tool got, in order, argv[0] INCLUDED.
  std::vector<std::vector<std::string>> Invocations() const;
  // Forgets the recorded invocations.
  void ClearInvocations() const;

 private:
  std::string dir_;                         // the temporary store folder
  std::optional<std::string> saved_path_;   // PATH before the fixture
  std::optional<std::string> saved_state_;  // FAKE_NVRAM_STATE before the fixture
};

}  // namespace kestrel::testing

#endif
