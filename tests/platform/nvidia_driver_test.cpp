// SPDX-License-Identifier: MIT
#include "platform/linux/pci/nvidia_driver.h"

#include <gtest/gtest.h>

namespace {

using kestrel::platform::InformationKeptAsleep;

// Runs a table of version texts through InformationKeptAsleep, with 590.44.01 as the lowest that
// passes; no version at all answers false.
TEST(InformationKeptAsleep, FromVersion5904401On) {
  // Parts compare as numbers: 1000.0.0 passes although "1" sorts before "5". 600 passes alone, but
  // 590 and 590.44 fall short.
  const struct {
    const char* version;
    bool kept;
  } cases[] = {
      {"590.44.01", true},    {"590.48.01", true},   {"595.45.04", true},   {"600", true},
      {"1000.0.0", true},     {"590.44.00", false},  {"590.44", false},     {"590", false},
      {"580.95.05", false},   {"470.256.02", false}, {"", false},           {"abc", false},
      {"590.44.01.1", false}, {"590.x", false},      {"-590.44.01", false}, {"590..44", false},
  };
  for (const auto& c : cases) EXPECT_EQ(InformationKeptAsleep(c.version), c.kept) << c.version;
  EXPECT_FALSE(InformationKeptAsleep(std::nullopt));
}

}  // namespace
