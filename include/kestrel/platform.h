// SPDX-License-Identifier: MIT
#ifndef KESTREL_PLATFORM_H
#define KESTREL_PLATFORM_H

// Host platform services of Kestrel (libkestrel-platform): GPU enumeration,
// the device registry, property values, string values and the statistics
// dictionary that every report returns.
//
// On Linux everything is read from sysfs under one filesystem root: "/" or the
// directory named by KESTREL_FSROOT, read each time a connection or registry
// entry is opened. Nothing here logs, throws or ends the process, and nothing
// runs an outside command or changes a firmware variable: absent things come
// back as null or 0, and every function accepts null handles.
//
// Absence and failure: a file that is not there (or is something else than
// the read expects) is absent. A read that fails for another reason (out of
// descriptors or memory, an I/O error, a folder with more than 65,536
// entries) answers null or 0 too, but also fails the connection or registry
// entry it happened in: GPURosterFailed and RegistryObjectFailed then say
// that what it answered is not the whole machine, and a report built on it
// should answer as if it had not opened.
//
// Threads: any thread may call any function at any time. What the platform
// shares between calls (registry references, the ID-database name cache, the
// open observer) is guarded inside it. A connection (GPURosterRef), with the
// GPU handles it gives, a property value and a dictionary belong to whoever
// holds them and are used by one thread at a time; different connections,
// values and dictionaries may be used on different threads at once. A
// registry reference may be used from any thread until it is released.
//
// Reading a report (a StatisticsDictionary from libkestrel, which the caller
// owns):
//   StatisticsDictionaryVisit(report, [](const char* key, const char* value) {...});
//   StatisticsDictionaryRelease(report);  // exactly once; the texts die with it

#include <kestrel/export.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// ---- Handles ---------------------------------------------------------------

struct GPURosterObject;
struct GPURosterGPUObject;
struct PropertyValueObject;
struct StringValueObject;
struct StatisticsDictionaryObject;

// One connection to the GPU enumeration service; null means none.
using GPURosterRef = GPURosterObject*;
// One GPU, valid only inside the callback of GPURosterForEachGPU.
using GPURosterGPU = GPURosterGPUObject*;
// A registry entry or a GPU's registry service; 0 means none.
using RegistryObjectRef = std::uint32_t;
// A property value the caller owns: give it up with PropertyValueRelease.
using PropertyValue = PropertyValueObject*;
// Immutable text; owned by whoever created it until handed to a dictionary.
using StringValue = StringValueObject*;
// Dictionary from key text to value text, kept in key order.
using StatisticsDictionary = StatisticsDictionaryObject*;

using RegistryConnection = std::uint32_t;
using ValueAllocator = const void*;
using GPURosterCallback = std::function<void(GPURosterGPU)>;
using StatisticsDictionaryVisitor = std::function<void(const char* key, const char* value)>;

inline constexpr RegistryConnection kRegistryDefaultConnection = 0;
inline constexpr ValueAllocator kDefaultValueAllocator = nullptr;
inline constexpr const char* kDeviceTreePlane = "DeviceTree";
inline constexpr const char* kDeviceTreeRootPath = "DeviceTree:/";
// RegistryEntrySearchProperty option: search the entry and all descendants.
inline constexpr std::uint32_t kRegistrySearchRecursively = 1;

// ---- GPU enumeration -------------------------------------------------------

// Opens a connection the caller ends with GPURosterClose; null when there is
// no sys/bus/pci/devices/ (or the root is missing). When the GPUs could not be
// listed for another reason, a failed connection without GPUs.
KESTREL_PLATFORM_API GPURosterRef GPURosterOpen();
// Returns at once on Linux: enumeration is complete when the connection
// opens. The timeout (milliseconds) is never slept. True when published;
// false for null.
KESTREL_PLATFORM_API bool GPURosterWaitForPublish(GPURosterRef roster, std::int32_t timeoutMs);
// Calls `callback` once per display controller, in ascending PCI address
// order, on this thread, before returning. The GPU handle it gets is owned by
// the connection and valid only during that call. Does nothing for null.
KESTREL_PLATFORM_API void GPURosterForEachGPU(GPURosterRef roster,
                                              const GPURosterCallback& callback);
// Discrete: any display controller but those on bus 0 of domain 0. False for
// null.
KESTREL_PLATFORM_API bool GPURosterGPUIsDiscrete(GPURosterGPU gpu);
// The GPU's registry service: every GPU listed has one for the life of the
// connection (its device directory was there when the GPUs were listed), so
// asking costs no read. Give it up with RegistryObjectRelease. `options`
// must be 0.
KESTREL_PLATFORM_API RegistryObjectRef GPURosterGPUCopyRegistryService(GPURosterGPU gpu,
                                                                       std::uint32_t options);
// A new value of the named property, which the caller gives up with
// PropertyValueRelease; null when absent. `options` must be 0. The kernel's
// attributes always answer their own names: "pci-bus-number" (a number, the
// bus of the PCI address), "vendor-id", "device-id", "subsystem-vendor-id",
// "subsystem-id" and "revision-id" (4 bytes little-endian). The firmware
// node's file of the name (raw bytes) answers every other name; for "model"
// the PCI ID database's name comes after it, for "ATY,Rom#" vbios_version
// (both zero-terminated text). Since 1.1 these answer, as zero-terminated
// text: "power-state" (power_state), "runtime-status" (power/runtime_status),
// "driver" (the last name of the driver link), "rom-part-number"
// (vbios_version), "rom-build" (vbios_build), "unique-id" (unique_id, else
// NVIDIA's information file), "product-name", "product-number",
// "serial-number" (amdgpu's product_name, product_number, serial_number) and
// "vram-total" (mem_info_vram_total, bytes in decimal). Since 1.2 these too:
// "numa-node", "iommu-group", "slot", "boot-vga", "boot-display",
// "removable", "d3cold-allowed", "power-control", "vram-vendor",
// "firmware-versions" ("component=version" lines), "driver-version" (the
// NVIDIA module's) and "gpu-firmware" (NVIDIA's information file). Every
// other text the kernel's files give loses its trailing white space, and is
// absent when it is then empty or a placeholder (only '?', '.' and '-' after
// an optional "GPU-"). Each attribute file is read once per connection. A
// read that failed answers null: GPURosterGPUPropertyFailure says which file
// and why.
KESTREL_PLATFORM_API PropertyValue GPURosterGPUCopyProperty(GPURosterGPU gpu, std::uint32_t options,
                                                            const char* name);
// True once a read of the connection failed for a reason but absence, or
// memory ran out in it (also inside a GPURosterForEachGPU callback, which
// ends that pass): what it answered is not the whole machine. Ask before
// GPURosterClose. False for null.
KESTREL_PLATFORM_API bool GPURosterFailed(GPURosterRef roster);
// Ends the connection; null is accepted and does nothing.
KESTREL_PLATFORM_API void GPURosterClose(GPURosterRef roster);

// ---- One fact at a time (since 1.2) ------------------------------------------
// GPURosterFailed answers for the whole connection, as the reports need: any
// failed read empties a report. A listing of the GPUs asks finer questions:
// which GPUs there are stands or falls with the reads that decide it, and a
// read the kernel refused of another fact costs that fact only.

// True once a read failed that could drop or renumber a GPU (listing
// sys/bus/pci/devices/, a device's class, vendor or device file), descriptors
// or memory ran out (EMFILE, ENFILE, ENOMEM), or an exception ended a call in
// it: no GPU of it can be listed. False for null.
KESTREL_PLATFORM_API bool GPURosterInventoryFailed(GPURosterRef roster);
// Why a property of one GPU could not be read.
struct GPURosterReadFailure {
  int error = 0;     // the errno of the first failed read; 0: none failed
  std::string path;  // the file that could not be read, relative to the root
};
// The failure of the last GPURosterGPUCopyProperty of `name` on this GPU (a
// property that was null because a file of it could not be read, rather than
// because it is absent); error 0 when it did not fail, was not asked, or for
// null.
KESTREL_PLATFORM_API GPURosterReadFailure GPURosterGPUPropertyFailure(GPURosterGPU gpu,
                                                                      const char* name);
// Asleep or awake, by the one rule: awake when power/runtime_status is
// "active" or "unsupported" and power_state is "D0", or one of the two is
// absent and the other says so; asleep for "suspended", "suspending",
// "resuming", "error" or any D state but D0; not known when neither file is
// there, one is not a regular file or could not be read, or it says anything
// else. From the power files as the connection read them (once); kUnknown for null.
enum class GPUAwake { kUnknown, kAwake, kAsleep };
KESTREL_PLATFORM_API GPUAwake GPURosterGPUAwake(GPURosterGPU gpu);

// ---- Device registry -------------------------------------------------------

// The root entry of the device-tree plane (kDeviceTreeRootPath): the
// firmware's device tree, else an entry made from the DMI table; 0 if neither.
// When they could not be looked at, a failed entry in which nothing is found.
// Give it up with RegistryObjectRelease.
KESTREL_PLATFORM_API RegistryObjectRef RegistryEntryFromPath(RegistryConnection connection,
                                                             const char* path);
// Searches the entry (and, with kRegistrySearchRecursively, its descendants,
// depth first in name order) for a property; a new data value the caller gives
// up with PropertyValueRelease, or null. The value stays valid after the entry
// is released. `key` stays the caller's.
KESTREL_PLATFORM_API PropertyValue RegistryEntrySearchProperty(RegistryObjectRef entry,
                                                               const char* plane, StringValue key,
                                                               ValueAllocator allocator,
                                                               std::uint32_t options);
// True once opening the entry, or a search in it, failed for a reason but
// absence (a search that met more than 65,536 entries included): a property
// it did not find may be there. False for 0 and unknown references.
KESTREL_PLATFORM_API bool RegistryObjectFailed(RegistryObjectRef object);
// Gives a reference up; 0 and unknown references are ignored.
KESTREL_PLATFORM_API void RegistryObjectRelease(RegistryObjectRef object);

// ---- Property values -------------------------------------------------------
// Every function accepts null and then answers false, 0 or null.

// True for a value of the data kind (bytes with a length).
KESTREL_PLATFORM_API bool PropertyValueIsData(PropertyValue value);
// Byte count of a data value; 8 for a number; 0 for any other kind.
KESTREL_PLATFORM_API std::int64_t PropertyValueGetLength(PropertyValue value);
// Copies at most `count` bytes from `start` of a data value; never reads past
// its end, and copies nothing from a value of another kind.
KESTREL_PLATFORM_API void PropertyValueGetBytes(PropertyValue value, std::int64_t start,
                                                std::int64_t count, std::uint8_t* dest);
// The bytes of a data value, valid while the value is held; null otherwise.
// Not zero-terminated unless the data is: read at most GetLength bytes.
KESTREL_PLATFORM_API const std::uint8_t* PropertyValueGetBytePtr(PropertyValue value);
// A number truncated to 32 bits; 0 for any other kind.
KESTREL_PLATFORM_API std::int32_t PropertyValueGetInt32(PropertyValue value);
// Gives up the caller's reference; the value and its bytes are gone after it.
KESTREL_PLATFORM_API void PropertyValueRelease(PropertyValue value);

// ---- String values ---------------------------------------------------------

// Takes the text over, up to its first zero byte. Bytes are kept as they are.
// A new value the caller owns; null only when memory runs out.
KESTREL_PLATFORM_API StringValue StringValueCreate(std::string text);
// The zero-terminated text, valid while the value lives; null for null.
KESTREL_PLATFORM_API const char* StringValueGetText(StringValue value);
// Frees a string value that was not handed to a dictionary.
KESTREL_PLATFORM_API void StringValueRelease(StringValue value);

// ---- Statistics dictionary -------------------------------------------------

// A new, empty dictionary owned by the caller, who frees it with
// StatisticsDictionaryRelease; null only when memory runs out.
KESTREL_PLATFORM_API StatisticsDictionary StatisticsDictionaryCreate();
// Takes both string values over: adds the pair, or replaces the value of the
// key with the same text. With a null argument, frees what it was given; a
// null key or value (memory ran out making it), or memory running out while
// adding, marks the dictionary failed.
KESTREL_PLATFORM_API void StatisticsDictionarySetValue(StatisticsDictionary dictionary,
                                                       StringValue key, StringValue value);
// The number of entries; 0 for null.
KESTREL_PLATFORM_API std::size_t StatisticsDictionaryGetCount(StatisticsDictionary dictionary);
// The value text of `key`, or null; valid until the key is set again or the
// dictionary is released.
KESTREL_PLATFORM_API const char* StatisticsDictionaryGetValue(StatisticsDictionary dictionary,
                                                              const char* key);
// Calls `visitor` for every entry in ascending key order (byte-wise), on this
// thread, before returning. The texts are valid during that call only (copy
// them to keep them); the visitor must not change or release the dictionary.
// Does nothing for null.
KESTREL_PLATFORM_API void StatisticsDictionaryVisit(StatisticsDictionary dictionary,
                                                    const StatisticsDictionaryVisitor& visitor);
// Marks the dictionary as not the whole answer: an entry could not be added,
// or what it was made from failed to read. Null is accepted.
KESTREL_PLATFORM_API void StatisticsDictionaryMarkFailed(StatisticsDictionary dictionary);
// True for a dictionary marked failed; false for null.
KESTREL_PLATFORM_API bool StatisticsDictionaryFailed(StatisticsDictionary dictionary);
// Frees the dictionary and everything it holds; null is accepted.
KESTREL_PLATFORM_API void StatisticsDictionaryRelease(StatisticsDictionary dictionary);

// ---- PCI addresses and machine capture ---------------------------------------

// The GPU's PCI address "DDDD:BB:dd.f" (domain of 4 to 8 hexadecimal digits,
// as sysfs names the device); empty for null or when the platform has none.
KESTREL_PLATFORM_API std::string GPURosterGPUGetAddress(GPURosterGPU gpu);

// One thing GPURosterCaptureMachine made. `path` is relative to the capture
// directory, and names the same thing relative to the root it came from.
struct MachineCaptureEntry {
  enum class Kind { kDirectory, kLink, kFile };
  Kind kind = Kind::kDirectory;
  std::string path;
  std::string target;       // a link's target text, copied unchanged
  std::uint64_t bytes = 0;  // a file's length as copied
};

enum class MachineCaptureOutcome {
  kCaptured,    // everything the platform can read was copied
  kNotEmpty,    // the directory already holds something: nothing was written
  kCannotMake,  // the directory could not be made or opened: nothing was written
  kNoRoot,      // the root could not be opened: nothing was made
  kFailed,      // a write failed, or memory ran out: `entries` were made
};

struct MachineCaptureResult {
  MachineCaptureOutcome outcome = MachineCaptureOutcome::kFailed;
  int error = 0;                             // errno of the failure; 0 when captured
  std::string failedPath;                    // what could not be written or made
  std::vector<MachineCaptureEntry> entries;  // in the order made
};

// Copies from the current root ("/" or KESTREL_FSROOT) exactly what the
// platform reads into `directory`, so that KESTREL_FSROOT=<directory> replays
// the machine: the PCI device entries and their links, the display
// controllers' attribute files and firmware nodes, every other device's class
// file, the device-tree or DMI entries on the way to "board-id", and the PCI ID
// database inside the root (up to 64 MiB). Files are read with the platform's
// bounds; one it cannot read is left out, as it is absent to the platform.
// Relative links stay links with their target text unchanged; a link that
// leads out of the root (absolute, or climbing above it) is neither followed
// nor copied. Never opens a device's config, rom or resource files, a device
// node, or anything else the platform does not read. Runs no command; never
// throws.
// `directory` is made when absent (its parent must exist); one that is not
// empty is refused (kNotEmpty) and nothing is written. Answers kCaptured and
// every directory, link and file made, in the order made; or the outcome that
// stopped it, with errno and the path concerned.
KESTREL_PLATFORM_API MachineCaptureResult GPURosterCaptureMachine(const std::string& directory);

// ---- Version -----------------------------------------------------------------

// The loaded library's release, "MAJOR.MINOR.PATCH"; compare it with
// KESTREL_VERSION_STRING from <kestrel/version.h> to see what was compiled
// against. Static text, never null.
KESTREL_PLATFORM_API const char* KestrelPlatformVersion();

// ---- Machine check -----------------------------------------------------------

// Why a display controller is or is not a discrete GPU.
enum class DiscreteReason {
  kDiscrete,
  kBusZero,          // integrated graphics: bus 0 of domain 0
  kIntegratedApu,    // an APU's graphics, amdgpu says, wherever it sits
  kManagement,       // a server's management (BMC) display controller
  kEmulated,         // a hypervisor's emulated or paravirtual display adapter
  kVirtualFunction,  // an SR-IOV virtual function, part of its physical GPU
};

// One display controller as enumeration sees it. `reason` and
// `physicalFunction` came with release 1.2, and GPURosterCheckMachine with
// them under KESTREL_PLATFORM_1.2; a program built against an earlier header
// keeps the function of its release.
struct MachineCheckController {
  std::string address;  // "DDDD:BB:dd.f"
  bool discrete = false;
  DiscreteReason reason = DiscreteReason::kDiscrete;
  std::string physicalFunction;  // kVirtualFunction: its physical function's address
};

// What the root entry of the device-tree plane, and so the board identifier,
// is made from.
enum class BoardIdSource {
  kNone,        // neither a device tree nor a DMI table
  kDeviceTree,  // the first "board-id" below sys/firmware/devicetree/base
  kDmi,         // sys/class/dmi/id/board_name
};

// What the platform meets on the way to a report, step by step, so that a
// program can say why a report is empty; the platform itself stays silent.
struct MachineCheck {
  std::string root;               // "/" or KESTREL_FSROOT, as named
  bool rootOpened = false;        // later steps are looked at only when it did
  int rootError = 0;              // errno when the root did not open
  bool pciDevicesListed = false;  // sys/bus/pci/devices/ could be read
  std::vector<MachineCheckController> displayControllers;  // in enumeration order
  BoardIdSource boardIdSource = BoardIdSource::kNone;
  std::string boardIdPath;  // the source's path inside the root; empty for kNone
  bool boardIdFound = false;
  std::string boardId;     // the bytes found, up to the first zero byte
  std::string idDatabase;  // the PCI ID database's path inside the root; empty: none
};

// Looks at the current root ("/" or KESTREL_FSROOT) as GPURosterOpen and
// RegistryEntryFromPath do, and answers what each step found. Reads only what
// they read; runs no command; never throws (what memory did not allow is left
// as not found). The display controllers are those of a connection of its
// own, each with GPURosterGPUDiscreteReason.
KESTREL_PLATFORM_API MachineCheck GPURosterCheckMachine();
// The same check with the display controllers of `roster`, which stays the
// caller's, so that a program that lists the GPUs too lists them once. The
// devices are not listed (pciDevicesListed false) for null, and for a
// connection that failed before it found any GPU.
KESTREL_PLATFORM_API MachineCheck GPURosterCheckMachine(GPURosterRef roster);

// Why the GPU is or is not discrete by the rule GPURosterGPUIsDiscrete
// applies (which counts no GPU of a connection whose inventory failed); for
// kVirtualFunction, its physical function's address goes to
// `physicalFunction` when that is not null. kBusZero for null.
KESTREL_PLATFORM_API DiscreteReason GPURosterGPUDiscreteReason(GPURosterGPU gpu,
                                                               std::string* physicalFunction);

#endif
