// SPDX-License-Identifier: MIT
// A connection or registry entry whose reads failed says so; one that only
// found things absent does not.

#include <gtest/gtest.h>
#include <kestrel/platform.h>

#include <string>

#include "fixture_tree.h"
#include "platform/linux/fs/fsroot.h"
#include "process_checks.h"
#include "sysfs_test_support.h"

namespace kestrel::testing {
namespace {

// These cases make reads fail, by using up the descriptors, lowering the bound on directory
// entries or throwing from a callback, and check that the connection or entry reports it, while
// plain absence is not reported. Connection opens a roster when it is built and closes it at the
// end of its scope, so an assertion that ends a test early still closes it. SysfsFailures supplies
// a tree with two GPUs.
struct Connection {
  GPURosterRef roster = GPURosterOpen();
  ~Connection() { GPURosterClose(roster); }
  int Gpus() const {
    int count = 0;
    GPURosterForEachGPU(roster, [&](GPURosterGPU) { ++count; });
    return count;
  }
};

class SysfsFailures : public ::testing::TestWithParam<platform::Resolution> {
 protected:
  // The bound cases depend on there being exactly two devices: a bound of 1 is exceeded and a
  // bound of 2 is just met.
  SysfsFailures() {
    tree_.AddPciDevice("0000:01:00.0");
    tree_.AddPciDevice("0000:02:00.0");
  }
  // The bound outlives a test, so it is put back here, where it also happens after an assertion
  // has ended the test early.
  ~SysfsFailures() override { platform::SetDirectoryEntryBound(platform::kMaxDirectoryEntries); }

  FixtureTree tree_;
  ScopedResolution resolution_{GetParam()};
};

TEST_P(SysfsFailures, AbsentPropertiesFailNothing) {
  const Connection connection;
  ASSERT_NE(connection.roster, nullptr);
  GPURosterForEachGPU(connection.roster, [](GPURosterGPU gpu) {
    PropertyValueRelease(GPURosterGPUCopyProperty(gpu, 0, "no-such-property"));
    PropertyValueRelease(GPURosterGPUCopyProperty(gpu, 0, "ATY,Rom#"));  // no vbios_version
  });
  EXPECT_FALSE(GPURosterFailed(connection.roster));
}

TEST_P(SysfsFailures, APropertyThatCannotBeReadFailsTheConnection) {
  const Connection connection;
  ASSERT_NE(connection.roster, nullptr);
  GPURosterForEachGPU(connection.roster, [](GPURosterGPU gpu) {
    // The descriptors run out only after the roster is open, and only while this object lives, so
    // the failure belongs to the property read.
    const DescriptorsExhausted noneLeft;
    // Null is also the answer for an absent property; only GPURosterFailed below tells the two
    // apart.
    EXPECT_EQ(GPURosterGPUCopyProperty(gpu, 0, "device-id"), nullptr);
  });
  EXPECT_TRUE(GPURosterFailed(connection.roster));
}

TEST_P(SysfsFailures, ACallbackThatThrowsFailsTheConnection) {
  const Connection connection;
  int seen = 0;
  GPURosterForEachGPU(connection.roster, [&](GPURosterGPU) {
    ++seen;
    // The exception must not leave GPURosterForEachGPU, and it ends the walk: one of the two GPUs
    // is seen.
    throw std::bad_alloc();
  });
  EXPECT_EQ(seen, 1);
  EXPECT_TRUE(GPURosterFailed(connection.roster));
}

TEST_P(SysfsFailures, DevicesThatCannotBeListedGiveAFailedConnectionWithoutGpus) {
  platform::SetDirectoryEntryBound(1);
  const Connection overTheBound;
  ASSERT_NE(overTheBound.roster, nullptr);
  EXPECT_TRUE(GPURosterFailed(overTheBound.roster));
  // A listing over the bound is dropped whole, so the count is 0 and not a first GPU out of two.
  EXPECT_EQ(overTheBound.Gpus(), 0);
  platform::SetDirectoryEntryBound(2);
  const Connection atTheBound;
  EXPECT_FALSE(GPURosterFailed(atTheBound.roster));
  EXPECT_EQ(atTheBound.Gpus(), 2);
}

// Each case opens once with descriptors to spare first: a sanitizer that
// checks a call's object for the first time needs descriptors of its own.
TEST_P(SysfsFailures, ARootThatCannotBeOpenedGivesAFailedConnection) {
  GPURosterClose(GPURosterOpen());
  GPURosterRef roster = nullptr;
  {
    // The inner scope gives the descriptors back before the checks run.
    const DescriptorsExhausted noneLeft;
    roster = GPURosterOpen();
  }
  ASSERT_NE(roster, nullptr);
  EXPECT_TRUE(GPURosterFailed(roster));
  GPURosterClose(roster);
  // Absent is not failed: no connection at all.
  tree_.Remove("sys/bus/pci/devices");
  EXPECT_EQ(GPURosterOpen(), nullptr);
  EXPECT_FALSE(GPURosterFailed(nullptr));
}

// The board identifier's search, on both roots a machine may have.
PropertyValue SearchBoardId(RegistryObjectRef entry) {
  StringValue key = StringValueCreate("board-id");
  // A null value means either not found or failed, so callers ask RegistryObjectFailed as well.
  // The value found is the caller's to release.
  PropertyValue value = RegistryEntrySearchProperty(
      entry, kDeviceTreePlane, key, kDefaultValueAllocator, kRegistrySearchRecursively);
  StringValueRelease(key);
  return value;
}

TEST_P(SysfsFailures, ASearchOverTheBoundFailsTheEntry) {
  // The identifier lies two folders down, so only a recursive search from the root finds it.
  tree_.SetDeviceTreeBoardId("a/b", "KBD-0042");
  tree_.MakeDir("sys/firmware/devicetree/base/c");
  const RegistryObjectRef whole =
      RegistryEntryFromPath(kRegistryDefaultConnection, kDeviceTreeRootPath);
  PropertyValue found = SearchBoardId(whole);
  EXPECT_NE(found, nullptr);
  EXPECT_FALSE(RegistryObjectFailed(whole));
  PropertyValueRelease(found);
  RegistryObjectRelease(whole);
  platform::SetDirectoryEntryBound(1);  // base holds two folders
  const RegistryObjectRef capped =
      RegistryEntryFromPath(kRegistryDefaultConnection, kDeviceTreeRootPath);
  // The base folder holds a and c, 2 entries against a bound of 1, so the search gives no value
  // even though the identifier is still there.
  EXPECT_EQ(SearchBoardId(capped), nullptr);
  EXPECT_TRUE(RegistryObjectFailed(capped));
  RegistryObjectRelease(capped);
  EXPECT_FALSE(RegistryObjectFailed(0));
}

TEST_P(SysfsFailures, ARegistryThatCannotBeLookedAtGivesAFailedEntry) {
  tree_.SetDmiBoardName("Kor-3F1C08A2B7D45E90");
  RegistryObjectRelease(RegistryEntryFromPath(kRegistryDefaultConnection, kDeviceTreeRootPath));
  RegistryObjectRef entry = 0;
  {
    const DescriptorsExhausted noneLeft;
    entry = RegistryEntryFromPath(kRegistryDefaultConnection, kDeviceTreeRootPath);
  }
  // A failed look still gives an entry, since 0 could not carry the failure:
  // RegistryObjectFailed(0) is false.
  ASSERT_NE(entry, 0u);
  EXPECT_TRUE(RegistryObjectFailed(entry));
  // Descriptors are available again by now, yet an entry made during the failure still finds
  // nothing.
  EXPECT_EQ(SearchBoardId(entry), nullptr);
  RegistryObjectRelease(entry);
}

INSTANTIATE_TEST_SUITE_P(Resolutions, SysfsFailures, kBothResolutions, ResolutionParamName());

}  // namespace
}  // namespace kestrel::testing
