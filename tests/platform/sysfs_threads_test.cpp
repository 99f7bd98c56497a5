// SPDX-License-Identifier: MIT
// Many threads using the sysfs backend at once, each with connections of its
// own, see what one thread alone sees (run under ThreadSanitizer too).

#include <gtest/gtest.h>
#include <kestrel/platform.h>

#include <string>
#include <thread>
#include <vector>

#include "fixture_tree.h"
#include "sysfs_test_support.h"

namespace kestrel::testing {
namespace {

// Takes one tour of the backend on a single thread, then has eight threads take 40 tours each and
// counts those that differ, 320 comparisons per resolution. Each tour opens and closes its own
// roster, while the fixture tree and the resolution setting are shared and stay unchanged while
// the threads run.
constexpr int kThreads = 8;
constexpr int kRoundsPerThread = 40;

// Everything a report run and the board lookup read, once.
struct Tour {
  std::vector<std::string> addresses;
  std::vector<GpuView> gpus;
  std::vector<Observed> properties;
  Observed boardId;
  bool operator==(const Tour&) const = default;
};

Tour TakeTour() {
  Tour tour;
  GPURosterRef roster = GPURosterOpen();
  GPURosterWaitForPublish(roster, 0);
  tour.gpus = ViewGpus(roster);
  // Walks the roster a second time, after ViewGpus. Absent values are recorded too, so three GPUs
  // give 15 properties and positions line up between tours.
  GPURosterForEachGPU(roster, [&](GPURosterGPU gpu) {
    tour.addresses.push_back(GPURosterGPUGetAddress(gpu));
    for (const char* name : {"model", "revision-id", "ATY,Rom#", "ATY,EFIVersionB", "missing"}) {
      tour.properties.push_back(Observe(GPURosterGPUCopyProperty(gpu, 0, name)));
    }
  });
  GPURosterClose(roster);
  tour.boardId = SearchBoardId();
  return tour;
}

class SysfsThreads : public ::testing::TestWithParam<platform::Resolution> {
 protected:
  SysfsThreads() {
    PciAttributes first;
    first.vbiosVersion = "113-A";
    first.ofNode = {{"ATY,EFIVersionB", "01.01"}};
    tree_.AddPciDevice("0000:03:00.0", first);
    PciAttributes second;
    second.device = 0x3c4e;
    second.ofNode = {{"model", "Node Widget"}};
    tree_.AddPciDevice("0000:01:00.0", second);
    tree_.AddPciDevice("0000:00:02.0");
    tree_.WritePciIds("7a11  Example Vendor\n\t3c4d  Widget 9000\n\t3c4e  Widget 9100\n");
    tree_.SetDmiBoardName("KBD-0042");
  }

  // Declared before the tree, so the resolution is set before the tree is built and reset only
  // after the tree is destroyed.
  ScopedResolution resolution_{GetParam()};
  FixtureTree tree_;
};

TEST_P(SysfsThreads, EveryThreadSeesWhatOneThreadSees) {
  const Tour alone = TakeTour();
  // Without these two checks, tours that all came back empty would agree and the test would pass.
  ASSERT_EQ(alone.gpus.size(), 3u);
  ASSERT_EQ(alone.boardId, Observed::Text("KBD-0042"));
  // Sized once and not resized, so the reference each thread captures stays valid. Each thread
  // writes its own element, and the vector is read only after the joins.
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&alone, &mismatch = mismatches[static_cast<std::size_t>(t)]] {
      for (int round = 0; round < kRoundsPerThread; ++round) {
        if (!(TakeTour() == alone)) ++mismatch;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
}

INSTANTIATE_TEST_SUITE_P(Resolutions, SysfsThreads, kBothResolutions, ResolutionParamName());

}  // namespace
}  // namespace kestrel::testing
