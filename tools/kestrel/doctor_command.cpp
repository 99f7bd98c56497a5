// SPDX-License-Identifier: MIT
#include "doctor_command.h"

#include <kestrel/command_search.h>
#include <kestrel/kestrel.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "json.h"
#include "listing/gpu_listing.h"
#include "output.h"
#include "search_path.h"

namespace kestrel::cli {
namespace {

// Runs a list of checks, each a name, a status and a finding, and turns it into printed lines or
// one JSON object plus an exit status. RunDoctor takes both the machine check and the GPU listing
// from one connection and hands them to Steps, which chooses the steps that apply to what could be
// opened. The statuses alone decide the verdict: one kFail means the reports cannot collect, while
// kWarn and kInfo are only shown. Some step functions read the check, others ask the library or
// the host directly.
constexpr const char* kUpdateTool = "/usr/libexec/RomPatchRunner";

enum class Status { kOk, kFail, kWarn, kInfo };

struct Step {
  // Not owned: the steps are built with string literals, which outlive the list, while the finding
  // is put together at run time and so is a string.
  const char* name;
  Status status;
  std::string finding;
};

// No word is longer than four characters, the width PrintSteps pads the column to. kInfo takes the
// default branch.
const char* StatusWord(Status status) {
  switch (status) {
    case Status::kOk:
      return "ok";
    case Status::kFail:
      return "FAIL";
    case Status::kWarn:
      return "warn";
    default:
      return "info";
  }
}

// How the root was named, so that an empty or relative KESTREL_FSROOT shows.
std::string RootNaming() {
  const char* named = std::getenv("KESTREL_FSROOT");
  if (named == nullptr) return " (KESTREL_FSROOT is not set)";
  if (*named == '\0') return " (KESTREL_FSROOT is empty, so /)";
  if (*named == '/') return " (KESTREL_FSROOT)";
  // Given a null buffer, getcwd allocates one, so it is freed below once its text has been copied.
  // On failure it returns null, which free accepts.
  char* here = getcwd(nullptr, 0);
  const std::string relative = " (KESTREL_FSROOT, relative to " +
                               std::string(here != nullptr ? here : "the current folder") + ")";
  std::free(here);
  return relative;
}

Step RootStep(const MachineCheck& check) {
  if (!check.rootOpened) {
    return {"root", Status::kFail,
            check.root + RootNaming() + " cannot be opened: " + std::strerror(check.rootError)};
  }
  return {"root", Status::kOk, check.root + RootNaming() + " opened"};
}

// Whether the GPU sleeps, by the platform's one rule over what the kernel
// publishes without waking it.
Step PowerStep(const std::string& address, const listing::GpuListing& gpu) {
  const std::string power = listing::PowerText(gpu);
  const std::string shown = power.empty() ? "" : " (" + power + ")";
  // Three states: no value means the sleep state is unknown, and this must be tested before the
  // value is read below.
  if (!gpu.awake) {
    return {"power", Status::kInfo,
            address + " asleep or awake: not known" + shown + ", and nothing read wakes it"};
  }
  if (!*gpu.awake) {
    return {"power", Status::kInfo,
            address + " asleep" + shown + ": left asleep, nothing read wakes it"};
  }
  return {"power", Status::kInfo, address + " awake" + shown};
}

// A fact the kernel refused to give: the file and the error.
Step UnavailableStep(const std::string& address, const listing::UnavailableFact& fact) {
  return {"unavailable", Status::kWarn,
          address + " " + fact.fact + ": " + fact.path + " cannot be read: " +
              std::strerror(fact.error) + " (" + listing::ErrorName(fact.error) + ")"};
}

// Why the controller is, or is not, one of the GPUs the reports count.
std::string DiscreteFinding(const MachineCheckController& controller) {
  switch (controller.reason) {
    case DiscreteReason::kDiscrete:
      return "discrete";
    case DiscreteReason::kBusZero:
      return "integrated (bus 0 of domain 0): not reported";
    case DiscreteReason::kIntegratedApu:
      return "integrated (APU): not reported";
    case DiscreteReason::kManagement:
      return "management display controller: not reported";
    case DiscreteReason::kEmulated:
      return "emulated adapter: not reported";
    case DiscreteReason::kVirtualFunction:
      return "virtual function of " + controller.physicalFunction + ": not reported";
  }
  // Reached only by a reason that none of the cases names, since the switch has no default.
  return "not reported";
}

void AddDeviceSteps(const MachineCheck& check, const std::vector<listing::GpuListing>& gpus,
                    std::vector<Step>& steps) {
  // Without the device list there is nothing to count, so one failed step stands for all the
  // device steps, and no "none" is reported for GPUs that were never looked for.
  if (!check.pciDevicesListed) {
    steps.push_back({"pci-devices", Status::kFail, "sys/bus/pci/devices/ cannot be read"});
    return;
  }
  const std::size_t count = check.displayControllers.size();
  steps.push_back({"pci-devices", Status::kOk,
                   "sys/bus/pci/devices/ read: " + std::to_string(count) + " display controller" +
                       (count == 1 ? "" : "s")});
  // Keyed by address to join the listing to the controllers of the check; for a repeated address
  // emplace keeps the first entry.
  std::map<std::string, listing::GpuListing> listed;
  for (const auto& gpu : gpus) listed.emplace(gpu.address, gpu);
  int discrete = 0;
  for (const auto& controller : check.displayControllers) {
    discrete += controller.discrete ? 1 : 0;
    steps.push_back({"display-controller", controller.discrete ? Status::kOk : Status::kInfo,
                     controller.address + " " + DiscreteFinding(controller)});
    const auto found = listed.find(controller.address);
    // A controller that the listing lacks gets a default listing, so it still has its power step
    // and adds no unavailable facts.
    const listing::GpuListing gpu = found != listed.end() ? found->second : listing::GpuListing{};
    steps.push_back(PowerStep(controller.address, gpu));
    for (const auto& fact : gpu.unavailable)
      steps.push_back(UnavailableStep(controller.address, fact));
  }
  // Finding no discrete GPU is a failure even when the bus was read: one integrated and one
  // discrete controller give "1" and kOk, the integrated one alone gives kFail.
  steps.push_back({"discrete-gpus", discrete > 0 ? Status::kOk : Status::kFail,
                   discrete > 0 ? std::to_string(discrete) : "none: the reports have no GPU"});
}

Step BoardIdStep(const MachineCheck& check) {
  if (check.boardIdSource == BoardIdSource::kNone) {
    return {"board-id", Status::kFail,
            "none: neither sys/firmware/devicetree/base nor sys/class/dmi/id exists"};
  }
  // kNone has already returned, so a source other than kDmi is the device tree here.
  const std::string from = check.boardIdSource == BoardIdSource::kDmi
                               ? "DMI " + check.boardIdPath
                               : "the device tree, the first board-id below " + check.boardIdPath;
  if (!check.boardIdFound) return {"board-id", Status::kFail, "none found in " + from};
  return {"board-id", Status::kOk, check.boardId + " from " + from};
}

// Asks the library itself rather than the check, so Steps can include it even when the root did
// not open. A type of 0 means the board is not known.
Step BoardTableStep() {
  const ConfigType type = ValidConfig(0);
  if (type == 0) {
    return {"board-table", Status::kFail,
            "not a known board: static, firmware and dynamic are empty"};
  }
  return {"board-table", Status::kOk, "known, configuration type " + std::to_string(type)};
}

// Only a warning, because a missing database costs the model names and nothing else.
Step IdDatabaseStep(const MachineCheck& check) {
  if (check.idDatabase.empty()) {
    return {"id-database", Status::kWarn,
            "none (usr/share/misc/pci.ids, usr/share/hwdata/pci.ids): no model names"};
  }
  return {"id-database", Status::kOk, check.idDatabase};
}

Step NvramStep() {
  if (const auto nvram = FindOnSearchPath("nvram")) return {"nvram", Status::kOk, *nvram};
  return {"nvram", Status::kWarn,
          "not on the search path (" + CommandSearchPath() +
              "): the update log has no firmware variables, board --record writes none"};
}

Step UpdateToolStep() {
  // Only the success of stat counts; st is not read. The path is absolute, so this looks at the
  // running host whatever KESTREL_FSROOT names.
  struct stat st;
  if (stat(kUpdateTool, &st) == 0) return {"update-tool", Status::kOk, kUpdateTool};
  return {"update-tool", Status::kWarn,
          std::string(kUpdateTool) + " absent: the update log has no tool report"};
}

std::vector<Step> Steps(const MachineCheck& check, const std::vector<listing::GpuListing>& gpus) {
  std::vector<Step> steps = {RootStep(check)};
  // The steps that rest on the root are left out when it did not open: the list is then root,
  // board-table, nvram and update-tool, and the failed root step already settles the verdict.
  if (check.rootOpened) {
    AddDeviceSteps(check, gpus, steps);
    steps.push_back(BoardIdStep(check));
  }
  steps.push_back(BoardTableStep());
  if (check.rootOpened) steps.push_back(IdDatabaseStep(check));
  steps.push_back(NvramStep());
  steps.push_back(UpdateToolStep());
  return steps;
}

// An empty list would pass, but Steps always puts the root step first.
bool Collects(const std::vector<Step>& steps) {
  for (const auto& step : steps) {
    if (step.status == Status::kFail) return false;
  }
  return true;
}

void PrintSteps(const std::vector<Step>& steps, bool collects, bool json) {
  if (!json) {
    for (const auto& step : steps) {
      // The finding can hold paths and identifiers read from the machine, so it is escaped for the
      // text form; the name and status word are literals.
      std::printf("%-4s  %s: %s\n", StatusWord(step.status), step.name,
                  EscapeText(step.finding).c_str());
    }
    std::printf("%-4s  reports: %s\n", collects ? "ok" : "FAIL",
                collects ? "can collect" : "cannot collect");
    return;
  }
  std::string out = "{\"steps\": [";
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // The separator goes before each object but the first, so no comma trails and an empty list
    // would still be valid JSON.
    out += (i > 0 ? ", " : "") + JsonObject({StringField("step", steps[i].name),
                                             StringField("status", StatusWord(steps[i].status)),
                                             StringField("finding", steps[i].finding)});
  }
  std::printf("%s], \"collects\": %s}\n", out.c_str(), collects ? "true" : "false");
}

}  // namespace

// The check and the listing share one connection: the devices are listed once.
int RunDoctor(const Options& options) {
  const listing::HeldRoster roster(GPURosterOpen());
  const MachineCheck check = GPURosterCheckMachine(roster.get());
  // A listing that could not be read becomes an empty one, so the steps are still printed: the
  // controllers come from the check, and only their power and unavailable facts are lost.
  const auto gpus = listing::ReadGpus(roster.get()).value_or(std::vector<listing::GpuListing>{});
  const std::vector<Step> steps = Steps(check, gpus);
  const bool collects = Collects(steps);
  PrintSteps(steps, collects, options.json);
  return collects ? 0 : 1;
}

}  // namespace kestrel::cli
