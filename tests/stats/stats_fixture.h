// SPDX-License-Identifier: MIT
#ifndef KESTREL_TESTS_STATS_FIXTURE_H
#define KESTREL_TESTS_STATS_FIXTURE_H

#include <gtest/gtest.h>
#include <kestrel/kestrel.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "entries.h"
#include "scripted_backend.h"

namespace kestrel::testing {

// Board identifiers of the built-in table, one per configuration type.
inline constexpr const char* kType1Board = "Kor-3F1C08A2B7D45E90";
inline constexpr const char* kType2Board = "Kor-8C15D7B39E60F2A4";
inline constexpr const char* kType3Board = "Kor-C27A95E18B04D6F3";
inline constexpr const char* kUnknownBoard = "Kor-0000000000000000";

// The board identifier of a board of `type` (0: a board not in the table).
const char* BoardOfType(ConfigType type);

// A discrete GPU on `bus` whose "model" names it, so that a report's keys
// show which index it got.
ScriptedGPU NamedGPU(std::int64_t bus, const std::string& name);

// The index state as a freshly loaded library has it.
void ResetIndexState();

// The scripted platform on a type 1 board, fresh index state, and at the end
// of every test the check that every reference was given up.
class StatsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Calls `use` with the handle of the first scripted GPU outside any
  // report, and answers the platform calls that `use` made.
  std::vector<std::string> WithFirstGPU(const std::function<void(GPURosterGPU)>& use);

  ScriptedBackend platform;
};

}  // namespace kestrel::testing

#endif
