// SPDX-License-Identifier: MIT
// Every fact of the table reaches the listing and the schema; the program's
// JSON is held to the table in tests/system/fact_table_json_test.cpp, the C
// names list and Python's mapping to that JSON on every sample by the C
// program's and the package's own tests.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "listing/gpu_listing.h"
#include "platform/gpu_fact_table.h"

namespace {

using kestrel::facts::kFacts;

std::string Read(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The text of the schema's GPU object, from its "$defs" entry on.
std::string GpuSchema() {
  const std::string schema =
      Read(std::string(KESTREL_SOURCE_DIR) + "/tools/kestrel-facts.schema.json");
  const std::size_t gpu = schema.find("\"gpu\": {", schema.find("\"$defs\""));
  return gpu == std::string::npos ? "" : schema.substr(gpu);
}

TEST(FactTable, KeysAndPropertiesAreEachGivenOnce) {
  std::set<std::string_view> keys, properties;
  for (const auto& fact : kFacts) {
    EXPECT_TRUE(keys.insert(fact.key).second) << fact.key;
    EXPECT_TRUE(properties.insert(fact.property).second) << fact.property;
  }
}

TEST(FactTable, TheSchemaRequiresAndDescribesEveryFact) {
  const std::string gpu = GpuSchema();
  ASSERT_FALSE(gpu.empty());
  const std::size_t required = gpu.find("\"required\"");
  const std::string requiredList = gpu.substr(required, gpu.find(']', required) - required);
  const std::string properties = gpu.substr(gpu.find("\"properties\""));
  for (const auto& fact : kFacts) {
    const std::string quoted = "\"" + std::string(fact.key) + "\"";
    EXPECT_NE(requiredList.find(quoted), std::string::npos) << fact.key << " is not required";
    EXPECT_NE(properties.find(quoted + ": {"), std::string::npos)
        << fact.key << " is not described";
  }
}

// Every fact is in the listing by its row, in the table's order.
TEST(FactTable, TheListingCarriesEveryFact) {
  setenv("KESTREL_FSROOT",
         (std::string(KESTREL_SOURCE_DIR) + "/examples/machines/amdgpu-awake").c_str(), 1);
  const auto gpus = kestrel::listing::ReadGpus();
  unsetenv("KESTREL_FSROOT");
  ASSERT_TRUE(gpus && !gpus->empty());
  const auto& gpu = gpus->front();
  std::vector<std::string_view> named, rows;
  for (const auto& each : gpu.named) named.push_back(each.fact->key);
  for (const auto& fact : kFacts) rows.push_back(fact.key);
  EXPECT_EQ(named, rows);
}

}  // namespace
