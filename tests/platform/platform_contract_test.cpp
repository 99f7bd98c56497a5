// SPDX-License-Identifier: MIT
// One machine, two backends: the tests' scripted platform and the sysfs
// backend on a fixture tree of the same machine must answer alike, so that
// what the library's tests learn from the scripted one holds on Linux.

#include <gtest/gtest.h>
#include <kestrel/platform.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fixture_tree.h"
#include "platform/linux/sysfs_backend.h"
#include "scripted_backend.h"
#include "sysfs_test_support.h"

namespace kestrel::testing {
namespace {

// ThreeGpus initialises this by position, so a change in the order of the fields must be made
// there too.
struct MachineGpu {
  std::string address;  // the sysfs entry name
  // Must agree with the bus in the address, since the sysfs platform gets the address alone:
  // "0000:03:00.0" goes with 3.
  std::int64_t bus;     // what the scripted platform is told outright
  // Only the scripted platform is given this flag; the sysfs backend has to reach the same verdict
  // from the fixture tree.
  bool discrete;
  PciAttributes attributes;
  // Becomes the "model" property on the scripted side and a pci.ids entry on the sysfs side. That
  // entry is keyed by vendor and device, so GPUs that share both ids cannot have different names.
  std::optional<std::string> model;
};

struct Machine {
  // False makes the scripted open fail and leaves the devices directory out of the tree. True with
  // no GPUs is a different machine: it has a bus with nothing on it.
  bool hasPci = true;
  std::vector<MachineGpu> gpus;  // in address order
  std::optional<std::string> boardName;
};

// A backend set up with a machine and installed while it lives.
class ContractPlatform {
 public:
  // Virtual because the fixture deletes platforms through this base, and the sysfs one uninstalls
  // its backend in its destructor.
  virtual ~ContractPlatform() = default;
  // Registry references handed out and not yet released; the tests use it to find leaks.
  virtual std::size_t LiveRegistryObjects() const = 0;
};

// There is no call to SetBackend here: a ScriptedBackend is in use once constructed, which
// MachineCheckConnection relies on too.
class ScriptedPlatform final : public ContractPlatform {
 public:
  explicit ScriptedPlatform(const Machine& machine) {
    backend_.openFails = !machine.hasPci;
    for (const auto& gpu : machine.gpus) backend_.gpus.push_back(Scripted(gpu));
    backend_.hasRegistryRoot = machine.boardName.has_value();
    if (machine.boardName) backend_.boardId = ScriptedValue::Text(*machine.boardName);
  }
  std::size_t LiveRegistryObjects() const override {
    return static_cast<std::size_t>(backend_.LiveRegistryObjects());
  }

 private:
  static ScriptedGPU Scripted(const MachineGpu& gpu) {
    // The bus number alone cannot give the domain, so the address is set separately below; the
    // third GPU is on bus 0 of domain 0001.
    ScriptedGPU scripted = ScriptedGPU::OnBus(gpu.bus);
    scripted.discrete = gpu.discrete;
    scripted.address = gpu.address;
    const auto& a = gpu.attributes;
    auto& properties = scripted.properties;
    // The ids are widened to four little-endian bytes, the form in which the tests expect both
    // backends to answer.
    properties["vendor-id"] = ScriptedValue::Data(LittleEndian32(a.vendor));
    properties["device-id"] = ScriptedValue::Data(LittleEndian32(a.device));
    properties["subsystem-vendor-id"] = ScriptedValue::Data(LittleEndian32(a.subsystemVendor));
    properties["subsystem-id"] = ScriptedValue::Data(LittleEndian32(a.subsystemDevice));
    properties["revision-id"] = ScriptedValue::Data(LittleEndian32(a.revision));
    if (a.vbiosVersion) properties["ATY,Rom#"] = ScriptedValue::Text(*a.vbiosVersion);
    if (gpu.model) properties["model"] = ScriptedValue::Text(*gpu.model);
    // A firmware node answers every name but the kernel's attributes.
    for (const auto& [name, bytes] : a.ofNode) {
      // Runs last so that the attributes set above win. The second GPU's node has a big-endian
      // "device-id" of 0x67ef, which is skipped, and 0x67df stays; its "ATY,EFIVersionB" is new
      // and is copied. A "model" in the node is the exception and replaces the name set above.
      if (!properties.contains(name) || name == "model")
        properties[name] = ScriptedValue::Data(bytes);
    }
    return scripted;
  }

  ScriptedBackend backend_;
};

class SysfsPlatform final : public ContractPlatform {
 public:
  // The tree is complete before SetBackend runs, so nothing can read a half-built machine through
  // the platform.
  explicit SysfsPlatform(const Machine& machine) {
    if (machine.hasPci) tree_.MakeDir("sys/bus/pci/devices");
    std::map<std::uint16_t, std::map<std::uint16_t, std::string>> names;
    for (const auto& gpu : machine.gpus) {
      // Neither the bus nor the discrete flag is passed on, which is what makes the comparison
      // with the scripted platform worth something.
      tree_.AddPciDevice(gpu.address, gpu.attributes);
      if (gpu.model) names[gpu.attributes.vendor][gpu.attributes.device] = *gpu.model;
    }
    tree_.WritePciIds(PciIds(names));
    if (machine.boardName) tree_.SetDmiBoardName(*machine.boardName);
    platform::SetBackend(&backend_);
  }
  // The body of a destructor runs before the members are destroyed, so the platform lets go of
  // backend_ while it still exists.
  ~SysfsPlatform() override { platform::SetBackend(nullptr); }
  std::size_t LiveRegistryObjects() const override { return backend_.LiveRegistryObjects(); }

 private:
  // Writes vendors at the start of a line and their devices below them after a tab. For ThreeGpus
  // this gives "7a11  Vendor", then "67df  Widget 9000" and "6fdf  Widget 9100"; the GPU without a
  // model gets no line.
  static std::string PciIds(
      const std::map<std::uint16_t, std::map<std::uint16_t, std::string>>& names) {
    std::string text;
    // Holds only the fixed parts, at most 13 characters and the terminator. The device name is
    // appended to the string directly, so its length does not matter.
    char line[32];
    for (const auto& [vendor, devices] : names) {
      std::snprintf(line, sizeof line, "%04x  Vendor\n", vendor);
      text += line;
      for (const auto& [device, name] : devices) {
        std::snprintf(line, sizeof line, "\t%04x  ", device);
        text += line + name + "\n";
      }
    }
    return text;
  }

  // Declared before backend_, so the tree is there first and is destroyed last.
  FixtureTree tree_;
  platform::SysfsBackend backend_;
};

enum class Kind { kScripted, kSysfs };

class PlatformContract : public ::testing::TestWithParam<Kind> {
 protected:
  void Install(const Machine& machine) {
    // Assignment alone would build the new platform before destroying the old one, and the old
    // sysfs destructor would then uninstall the backend just installed.
    // TheBoardIdIsTextThatOutlivesItsEntry installs twice and needs this order.
    platform_.reset();  // one backend installed at a time
    if (GetParam() == Kind::kScripted) {
      platform_ = std::make_unique<ScriptedPlatform>(machine);
    } else {
      platform_ = std::make_unique<SysfsPlatform>(machine);
    }
  }

  std::unique_ptr<ContractPlatform> platform_;
};

PciAttributes Attributes(std::uint16_t device, std::uint8_t revision) {
  PciAttributes attributes;
  attributes.vendor = 0x7a11;
  attributes.device = device;
  attributes.subsystemVendor = 0x1ee7;
  // One more than the device id, so that an answer mixing up the two ids shows: 0x67df gives
  // 0x67e0. The cast is needed because the addition is done in int.
  attributes.subsystemDevice = static_cast<std::uint16_t>(device + 1);
  attributes.revision = revision;
  return attributes;
}

// An integrated GPU, a discrete one behind a bridge, and a discrete one on
// bus 0 of a second domain, with firmware nodes and names on some.
Machine ThreeGpus() {
  Machine machine;
  machine.boardName = "KBD-0042";
  MachineGpu integrated{"0000:00:02.0", 0, false, Attributes(0x0002, 0x01), std::nullopt};
  MachineGpu first{"0000:03:00.0", 3, true, Attributes(0x67df, 0xc7), "Widget 9000"};
  // The node values that follow are built with explicit lengths because they contain zero bytes;
  // without a length, "\0\0\x67\xef" would become an empty string.
  first.attributes.vbiosVersion = "113-K0042-01";
  // A device tree's cells are big-endian, and its bus numbers are its own.
  first.attributes.ofNode = {{"ATY,EFIVersionB", std::string("1.02\0", 5)},
                             {"device-id", std::string("\0\0\x67\xef", 4)},
                             {"pci-bus-number", std::string("\0\0\0\0", 4)}};
  // On bus 0 and still discrete, so a backend that judges by the bus number without the domain
  // fails here.
  MachineGpu second{"0001:00:00.0", 0, true, Attributes(0x6fdf, 0xe1), "Widget 9100"};
  second.attributes.ofNode = {{"ATY,AsicSubSystemID", LittleEndian32(0x0b311ee7)}};
  machine.gpus = {integrated, first, second};
  return machine;
}

TEST_P(PlatformContract, OffersTheGpusInOrderWithDiscreteFlagsAndBusNumbers) {
  Install(ThreeGpus());
  GPURosterRef roster = GPURosterOpen();
  ASSERT_NE(roster, nullptr);
  EXPECT_TRUE(GPURosterWaitForPublish(roster, 240000));
  const auto views = ViewGpus(roster);
  GPURosterClose(roster);
  const auto id = [](std::uint32_t device) { return Observed::Data(LittleEndian32(device)); };
  // The device ids tell apart the two GPUs on bus 0. The second GPU must report bus 3 although its
  // firmware node says 0.
  EXPECT_EQ(views, (std::vector<GpuView>{{false, true, Observed::Number(0), id(0x0002)},
                                         {true, true, Observed::Number(3), id(0x67df)},
                                         {true, true, Observed::Number(0), id(0x6fdf)}}));
}

struct PropertyRow {
  const char* name;
  // Compared as a whole vector, so a missing, extra or misplaced GPU fails the row too.
  std::vector<Observed> perGpu;  // in the order offered
};

// The second GPU's "device-id" must be 0x67df and not the 0x67ef of its node. "ATY,EFIVersionB" is
// expected as five bytes of data with its final zero, not as text. The last two names are set on
// no GPU and must be absent on all three.
TEST_P(PlatformContract, AnswersPropertiesAlikeAbsentOnesIncluded) {
  Install(ThreeGpus());
  const auto data = [](std::uint32_t n) { return Observed::Data(LittleEndian32(n)); };
  const Observed absent = Observed::Absent();
  const std::vector<PropertyRow> rows = {
      {"vendor-id", {data(0x7a11), data(0x7a11), data(0x7a11)}},
      {"device-id", {data(0x0002), data(0x67df), data(0x6fdf)}},
      {"subsystem-vendor-id", {data(0x1ee7), data(0x1ee7), data(0x1ee7)}},
      {"subsystem-id", {data(0x0003), data(0x67e0), data(0x6fe0)}},
      {"revision-id", {data(0x01), data(0xc7), data(0xe1)}},
      {"model", {absent, Observed::Text("Widget 9000"), Observed::Text("Widget 9100")}},
      {"ATY,Rom#", {absent, Observed::Text("113-K0042-01"), absent}},
      {"ATY,EFIVersionB", {absent, Observed::Data(std::string("1.02\0", 5)), absent}},
      {"ATY,AsicSubSystemID", {absent, absent, data(0x0b311ee7)}},
      {"ATY,EFIVersionROMB", {absent, absent, absent}},
      {"ATY,EFIVersionFW", {absent, absent, absent}},
  };
  for (const auto& row : rows) EXPECT_EQ(PropertyOfEachGpu(row.name), row.perGpu) << row.name;
}

TEST_P(PlatformContract, NamesEachGpuByItsPciAddress) {
  Install(ThreeGpus());
  GPURosterRef roster = GPURosterOpen();
  std::vector<std::string> addresses;
  // The handles are used only inside the callback, while the connection is open; what is kept is
  // the address text.
  GPURosterForEachGPU(roster,
                      [&](GPURosterGPU gpu) { addresses.push_back(GPURosterGPUGetAddress(gpu)); });
  GPURosterClose(roster);
  EXPECT_EQ(addresses, (std::vector<std::string>{"0000:00:02.0", "0000:03:00.0", "0001:00:00.0"}));
  EXPECT_EQ(GPURosterGPUGetAddress(nullptr), "");
}

// The machine check judges the GPUs of the connection it is given, as the
// connection judges them, and lists none without one.
TEST_P(PlatformContract, TheMachineCheckTakesItsControllersFromTheConnection) {
  Install(ThreeGpus());
  GPURosterRef roster = GPURosterOpen();
  // The result is read after the connection is closed, so it must not depend on the roster.
  const MachineCheck check = GPURosterCheckMachine(roster);
  GPURosterClose(roster);
  EXPECT_TRUE(check.pciDevicesListed);
  // Collected into pairs so that one comparison checks the number of controllers, their order and
  // their reasons.
  std::vector<std::pair<std::string, DiscreteReason>> judged;
  for (const auto& controller : check.displayControllers) {
    judged.emplace_back(controller.address, controller.reason);
    EXPECT_EQ(controller.discrete, controller.reason == DiscreteReason::kDiscrete);
  }
  EXPECT_EQ(judged, (std::vector<std::pair<std::string, DiscreteReason>>{
                        {"0000:00:02.0", DiscreteReason::kBusZero},
                        {"0000:03:00.0", DiscreteReason::kDiscrete},
                        {"0001:00:00.0", DiscreteReason::kDiscrete}}));
  // With a null connection the empty list comes with pciDevicesListed false, which tells "could
  // not look" from "looked and found none".
  const MachineCheck without = GPURosterCheckMachine(nullptr);
  EXPECT_FALSE(without.pciDevicesListed);
  EXPECT_TRUE(without.displayControllers.empty());
  EXPECT_EQ(GPURosterGPUDiscreteReason(nullptr, nullptr), DiscreteReason::kBusZero);
  EXPECT_EQ(platform_->LiveRegistryObjects(), 0u);
}

// A connection that failed before it found a GPU has not listed the devices;
// one that failed later has, and its GPUs are checked.
TEST(MachineCheckConnection, ListedUnlessItFailedWithoutAGpu) {
  ScriptedBackend backend;
  // Stays set for the whole test, so the only difference between the two checks is whether a GPU
  // is there.
  backend.readFails = true;
  GPURosterRef roster = GPURosterOpen();
  EXPECT_FALSE(GPURosterCheckMachine(roster).pciDevicesListed);
  ScriptedGPU virtualFunction = ScriptedGPU::OnBus(4);
  virtualFunction.discrete = false;
  virtualFunction.reason = DiscreteReason::kVirtualFunction;
  virtualFunction.physicalFunction = "0000:04:00.0";
  // Added after the roster was opened, and the second check on that same roster must see it.
  backend.gpus = {virtualFunction};
  const MachineCheck check = GPURosterCheckMachine(roster);
  GPURosterClose(roster);
  EXPECT_TRUE(check.pciDevicesListed);
  // Fatal, because the lines below index the first element.
  ASSERT_EQ(check.displayControllers.size(), 1u);
  EXPECT_EQ(check.displayControllers[0].reason, DiscreteReason::kVirtualFunction);
  EXPECT_EQ(check.displayControllers[0].physicalFunction, "0000:04:00.0");
  EXPECT_EQ(backend.CallsOf("GPURosterOpen").size(), 1u);  // the caller's connection only
}

TEST_P(PlatformContract, ANullConnectionIsClosedQuietly) {
  Machine machine;
  // Makes GPURosterOpen return null, and the calls below must all accept that null.
  machine.hasPci = false;
  Install(machine);
  GPURosterRef roster = GPURosterOpen();
  EXPECT_EQ(roster, nullptr);
  EXPECT_FALSE(GPURosterWaitForPublish(roster, 240000));
  int calls = 0;
  GPURosterForEachGPU(roster, [&](GPURosterGPU) { ++calls; });
  EXPECT_EQ(calls, 0);
  GPURosterClose(roster);
  EXPECT_EQ(platform_->LiveRegistryObjects(), 0u);
}

TEST_P(PlatformContract, EveryReferenceIsGivenUp) {
  Install(ThreeGpus());
  std::vector<RegistryObjectRef> held;
  GPURosterRef roster = GPURosterOpen();
  // Takes one registry reference per GPU, and the root entry below makes four in all.
  GPURosterForEachGPU(
      roster, [&](GPURosterGPU gpu) { held.push_back(GPURosterGPUCopyRegistryService(gpu, 0)); });
  // Closing the connection must not release the references copied from it; they belong to the
  // caller.
  GPURosterClose(roster);
  held.push_back(RegistryEntryFromPath(kRegistryDefaultConnection, kDeviceTreeRootPath));
  // A zero is a failed lookup. It is ruled out first so that held.size() in the next check counts
  // real references only.
  EXPECT_EQ(std::count(held.begin(), held.end(), 0u), 0);
  EXPECT_EQ(platform_->LiveRegistryObjects(), held.size());
  for (const RegistryObjectRef ref : held) RegistryObjectRelease(ref);
  EXPECT_EQ(platform_->LiveRegistryObjects(), 0u);
}

TEST_P(PlatformContract, TheBoardIdIsTextThatOutlivesItsEntry) {
  Install(ThreeGpus());
  // The text is compared with no registry object left alive, so it cannot lean on the entry it was
  // read from.
  EXPECT_EQ(SearchBoardId(), Observed::Text("KBD-0042"));
  EXPECT_EQ(platform_->LiveRegistryObjects(), 0u);
  // This machine has no board name, so there is no root entry to find and the lookup gives zero.
  Install(Machine{});
  EXPECT_EQ(RegistryEntryFromPath(kRegistryDefaultConnection, kDeviceTreeRootPath), 0u);
}

INSTANTIATE_TEST_SUITE_P(Backends, PlatformContract,
                         ::testing::Values(Kind::kScripted, Kind::kSysfs), [](const auto& info) {
                           // GoogleTest appends this to the test's name, so a failure says which
                           // backend gave the wrong answer.
                           return info.param == Kind::kScripted ? "Scripted" : "Sysfs";
                         });

}  // namespace
}  // namespace kestrel::testing
