// SPDX-License-Identifier: MIT
// `gpus --json` and `facts` carry every fact of the table, each once; the
// vendor id is the one `gpus --json` has left to the table and to `facts`
// since its first release.

#include <gtest/gtest.h>

#include <string>

#include "platform/gpu_fact_table.h"
#include "system_support.h"

namespace kestrel::testing {
namespace {

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

TEST(FactTableJson, GpusAndFactsCarryEveryFact) {
  const Environment sample = {
      {"KESTREL_FSROOT", std::string(KESTREL_SOURCE_DIR) + "/examples/machines/amdgpu-awake"}};
  for (const char* command : {"gpus", "facts"}) {
    const ProgramResult result =
        RunKestrel(command == std::string("gpus") ? std::vector<std::string>{"gpus", "--json"}
                                                  : std::vector<std::string>{"facts"},
                   sample);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (const auto& fact : facts::kFacts) {
      if (fact.key == "vendor" && command == std::string("gpus")) continue;
      EXPECT_EQ(Count(result.out, "\"" + std::string(fact.key) + "\": "), 1u)
          << command << ": " << fact.key;
    }
  }
}

}  // namespace
}  // namespace kestrel::testing
