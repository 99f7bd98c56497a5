// SPDX-License-Identifier: MIT
#include "platform/linux/pci/gpu_properties.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/linux/pci/nvidia_driver.h"
#include "platform/linux/pci/text_fact.h"
#include "platform/linux/pci/text_values.h"

namespace kestrel::platform {
namespace {

using A = DeviceAttribute;

constexpr std::string_view kModel = "model";
constexpr std::string_view kRomVersion = "ATY,Rom#";
constexpr std::string_view kDriver = "driver";
constexpr std::string_view kNvidiaDriver = "nvidia";

// Shifts the value out from its low end, so the byte order does not depend on the host: 0x10de
// becomes de 10 00 00.
PropertyValue LittleEndian32(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (auto& byte : bytes) {
    byte = static_cast<char>(value & 0xff);
    value >>= 8;
  }
  return MakeDataValue(std::move(bytes));
}

// Which GPUs there are, and how they are told apart, stand on these.
bool DecidesTheGpus(DeviceAttribute attribute) {
  return attribute == A::kClass || attribute == A::kVendor || attribute == A::kDevice;
}

// Where a failed read of `attribute` of `folder` happened, inside the root.
std::string PathOf(const DeviceFolder& folder, DeviceAttribute attribute) {
  return std::string(folder.path()).append("/").append(FileName(attribute));
}

}  // namespace

// Copy clears met_, the reads made while it answers report here, and Copy then looks at met_ to
// keep or drop the value. Later errors are ignored, so the failure kept names the first file that
// went wrong.
void GpuProperties::Met(int error, std::string path) {
  if (error != 0 && met_.error == 0) met_ = {error, std::move(path)};
}

// Replaces the kept text and error whether or not the file was read before; Attribute is the one
// that checks for an earlier read. The error has to be taken before Found, which is handed the
// result by move.
void GpuProperties::ReadAttribute(DeviceAttribute attribute) {
  const auto at = static_cast<std::size_t>(attribute);
  auto read = folder().Read(root_, attribute);
  attributesRead_.set(at);
  attributeErrors_.at(at) = read.error();
  // A failed class, vendor or device read fails the whole inventory through Fail, beyond the one
  // property being answered.
  if (read.failed() && DecidesTheGpus(attribute)) failures_.Fail();
  attributes_.at(at) = failures_.Found(std::move(read));
}

const std::optional<std::string>& GpuProperties::Attribute(DeviceAttribute attribute) {
  const auto at = static_cast<std::size_t>(attribute);
  if (!attributesRead_.test(at)) ReadAttribute(attribute);
  // The kept error is met on every ask, not just on the first read. Otherwise a second property
  // resting on the same file would look absent instead of failed.
  if (const int error = attributeErrors_.at(at); error != 0) {
    Met(error, PathOf(folder(), attribute));
  }
  return attributes_.at(at);
}

std::optional<std::uint32_t> GpuProperties::HexAttribute(DeviceAttribute attribute) {
  const auto& text = Attribute(attribute);
  if (!text) return std::nullopt;
  return ParseHexAttribute(*text);
}

std::optional<std::string_view> GpuProperties::TextAttribute(DeviceAttribute attribute) {
  const auto& text = Attribute(attribute);
  if (!text) return std::nullopt;
  return TextFact(*text);
}

PowerFile GpuProperties::Power(DeviceAttribute attribute) {
  // Attribute must run before attributeErrors_ is looked up, since it may be the call that fills
  // that entry. Written inside the argument list, the two would have no fixed order.
  const auto& text = Attribute(attribute);
  const PowerFile file = PowerFileOf(root_, folder(), attribute, text,
                                     attributeErrors_.at(static_cast<std::size_t>(attribute)));
  if (file.error != 0) {
    failures_.Note(file.error);
    Met(file.error, PathOf(folder(), attribute));
  }
  return file;
}

GPUAwake GpuProperties::Awake() {
  return AwakeFrom(Power(A::kRuntimeStatus), Power(A::kPowerState));
}

// The new texts and errors take the place of the kept ones, so whoever asks for the power files
// later gets these too.
bool GpuProperties::AwakeNow() {
  ReadAttribute(A::kRuntimeStatus);
  ReadAttribute(A::kPowerState);
  return Awake() == GPUAwake::kAwake;
}

const std::optional<std::string>& GpuProperties::Driver() {
  // Marked as read before the outcome is known, so a link that is absent or failed is not tried
  // again; the kept error is met on each call instead.
  if (!std::exchange(driverRead_, true)) {
    auto read = folder().Driver(root_);
    driverError_ = read.error();
    driver_ = failures_.Found(std::move(read));
  }
  if (driverError_ != 0) Met(driverError_, std::string(folder().path()).append("/driver"));
  return driver_;
}

// The driver link decides too: a refusal of it fails the inventory, not one
// fact, so that no GPU is counted or numbered by a guess.
const DiscreteVerdict& GpuProperties::Discrete() {
  if (!discrete_) {
    const auto& driver = Driver();
    if (driverError_ != 0) failures_.Fail();
    // The physical function and the board file flag are left empty here, because this overload of
    // JudgeDiscrete completes them from the folder.
    discrete_ = JudgeDiscrete(
        root_, folder(),
        {device().address, HexAttribute(A::kVendor), HexAttribute(A::kDevice), driver, {}, false},
        failures_);
  }
  return *discrete_;
}

// What made it unreadable (the driver link, a power file, the file itself)
// is kept, and met again by every property that asks.
const NvidiaInformation& GpuProperties::Information() {
  if (!information_) {
    // met_ is emptied for the time of the read, because Met would ignore a new error if the
    // property had already met one, and informationFailure_ would then stay empty for later
    // properties. Afterwards the outer failure is put back, and the one caught here is met behind
    // it.
    const GPURosterReadFailure outer = std::exchange(met_, {});
    // Set before the gate is asked, so a closed gate or a failed read leaves an empty record that
    // is kept. The gate is not tried again for this object, even if the GPU wakes later.
    information_.emplace();
    // The driver is compared first, so a GPU of another driver has neither its power files read
    // anew nor the version file opened.
    if (Driver() == kNvidiaDriver && InformationGateOpen()) {
      std::string path = NvidiaInformationPath(device().name);
      auto read = root_.ReadFile(path);
      Met(read.error(), std::move(path));
      if (const auto text = failures_.Found(std::move(read))) {
        information_ = ParseNvidiaInformation(*text);
      }
    }
    informationFailure_ = std::exchange(met_, outer);
  }
  Met(informationFailure_.error, informationFailure_.path);
  return *information_;
}

// Resolved anew each time: on machines without firmware nodes that is the one
// call that finds none, and a report asks few node properties of a GPU.
std::optional<std::string> GpuProperties::NodeFile(std::string_view name) {
  auto read = folder().ReadNodeFile(root_, name);
  if (read.failed()) {
    Met(read.error(), std::string(folder().path()).append("/of_node/").append(name));
  }
  return failures_.Found(std::move(read));
}

PropertyValue GpuProperties::Model() {
  // Bytes from the node are passed on raw, without TextFact and without looking up the IDs.
  if (auto bytes = NodeFile(kModel)) return MakeDataValue(std::move(*bytes));
  const auto vendor = HexAttribute(A::kVendor);
  const auto id = HexAttribute(A::kDevice);
  // The casts below would cut a larger value down to 16 bits: 0x110de would turn into 0x10de and
  // find the name of another vendor's device.
  if (!vendor || !id || *vendor > 0xffff || *id > 0xffff) return nullptr;
  auto name = names_.Lookup(static_cast<std::uint16_t>(*vendor), static_cast<std::uint16_t>(*id));
  if (names_.failed()) failures_.Fail();
  return name ? Text(std::move(*name)) : nullptr;
}

PropertyValue GpuProperties::RomVersion() {
  if (auto bytes = NodeFile(kRomVersion)) {
    return MakeDataValue(std::move(*bytes));
  }
  // Information is asked only when the kernel's file gives no text, so a GPU that has one never
  // causes the driver's file to be read here.
  if (const auto text = TextAttribute(A::kVbiosVersion)) return TextCopy(*text);
  return TextOrNull(Information().videoBios);
}

PropertyValue GpuProperties::UniqueId() {
  if (const auto text = TextAttribute(A::kUniqueId)) return TextCopy(*text);
  return TextOrNull(Information().uuid);
}

// A property a failed read went into is null, whatever else answered: the
// failed source might have said otherwise.
PropertyValue GpuProperties::Copy(std::string_view name) {
  // Discrete and Awake can leave a failure in met_ as well; without this reset it would be blamed
  // on the property asked next.
  met_ = {};
  PropertyValue value = Answer(name);
  // A name has at most one entry: a new failure overwrites it, and an answer without a failure
  // erases it. Failure therefore speaks of the latest Copy alone.
  const auto kept = std::find_if(propertyFailures_.begin(), propertyFailures_.end(),
                                 [&](const PropertyFailure& entry) { return entry.name == name; });
  if (met_.error == 0) {
    if (kept != propertyFailures_.end()) propertyFailures_.erase(kept);
    return value;
  }
  // The value was already made and belongs to this method, so it must be released before null is
  // returned in its place.
  PropertyValueRelease(value);
  if (kept != propertyFailures_.end()) {
    kept->failure = std::move(met_);
  } else {
    propertyFailures_.push_back({std::string(name), std::move(met_)});
  }
  return nullptr;
}

GPURosterReadFailure GpuProperties::Failure(std::string_view name) const {
  for (const auto& entry : propertyFailures_) {
    if (entry.name == name) return entry.failure;
  }
  return {};
}

// The table says where each property comes from; a name it does not hold is
// the firmware node's.
PropertyValue GpuProperties::Answer(std::string_view name) {
  const facts::Fact* fact = facts::FactOfProperty(name);
  if (fact == nullptr) {
    auto bytes = NodeFile(name);
    return bytes ? MakeDataValue(std::move(*bytes)) : nullptr;
  }
  switch (fact->source) {
    case facts::Source::kBus:
      return MakeNumberValue(device().address.bus);
    case facts::Source::kIdDatabase:
      return Model();
    case facts::Source::kRom:
      return RomVersion();
    case facts::Source::kUniqueId:
      return UniqueId();
    case facts::Source::kLink:
      // ByTable answers its link rows from the IOMMU group, so the driver's row has to be caught
      // before it gets there.
      if (name == kDriver) return TextOrNull(Driver());
      return ByTable(*fact);
    case facts::Source::kFile:
      if (fact->kind == facts::Kind::kHexId) {
        // AttributeOfFile's result is used unchecked: a file row of the table must name a file
        // that it knows.
        const auto value = HexAttribute(*AttributeOfFile(fact->where));
        // The test is for presence, not for zero: an ID of 0 is answered as four zero bytes.
        return value ? LittleEndian32(*value) : nullptr;
      }
      return TextOrNull(TextAttribute(*AttributeOfFile(fact->where)));
    default:
      return ByTable(*fact);
  }
}

std::vector<std::string_view> AttributePropertyNames() {
  std::vector<std::string_view> names;
  // The order of the names is the order of the table's rows, so moving a row moves its name here.
  for (const auto& fact : facts::kFacts) names.push_back(fact.property);
  return names;
}

bool NvidiaGateOpen(const FsRoot& root, const DeviceFolder& folder) {
  const auto driver = folder.Driver(root);
  if (!driver || *driver != kNvidiaDriver) return false;
  const auto version = root.ReadFile(kNvidiaVersionPath);
  // A version that is missing, unreadable or too old does not close the gate yet; the power files
  // then decide.
  if (version && InformationKeptAsleep(TextFact(*version))) return true;
  return AwakeNow(root, folder) == GPUAwake::kAwake;
}

}  // namespace kestrel::platform
