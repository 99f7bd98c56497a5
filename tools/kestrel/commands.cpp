// SPDX-License-Identifier: MIT
#include "commands.h"

#include "capture_command.h"
#include "check_command.h"
#include "doctor_command.h"
#include "facts_command.h"
#include "gpus_command.h"
#include "metrics_command.h"
#include "report_commands.h"

namespace kestrel::cli {

// Holds the table that ties a command's name to its usage line, help text, accepted options,
// argument and handler, and finds an entry by name. The command-line parser looks up the word the
// user typed, then reads the entry's option mask and argument name to decide whether the rest of
// the line is valid. Because parsing rules and help text sit in the same entry, a change to one
// usually calls for a change to the other. The table is built on the first call and is not
// modified afterwards, so pointers to its entries stay valid for the rest of the run.
const std::vector<Command>& Commands() {
  // Entries are filled by position, so the order of the values must follow the members of Command.
  // An option is accepted only if its bit is in the mask: "ssid --strict" is refused because ssid
  // carries kJsonOption alone. check has both kExpectOption and kExpectRequired, so --expect must
  // be given, while metrics has just the first and may run without it. A nullptr argument means no
  // word may follow the command; "DIR" makes capture demand exactly one and is also the name shown
  // when it is missing. Help texts carry their own line breaks and end without one.
  static const std::vector<Command> commands = {
      {"board", "[--record [--this-host]] [--json]",
       "The board identifier and its configuration type (0: not a known board).\n"
       "--record also writes the type's marker (\"Type1\", ...) to the firmware\n"
       "variable GPUROM through the `nvram` tool. The firmware variables are this\n"
       "host's: with KESTREL_FSROOT naming another machine than /, --record\n"
       "refuses unless --this-host says this host's are meant.",
       kJsonOption | kRecordOption | kThisHostOption, nullptr, Needs::kMachine, false, RunBoard},
      {"static", "[-s ADDRESS | --index N] [--json]",
       "Device id, revision id and model of each discrete GPU; -s or --index keeps\n"
       "the \"GFXN_\" entries of one (see gpus).",
       kJsonOption | kSelectOption, nullptr, Needs::kMachineWhenEmpty, true, RunStatic},
      {"firmware", "[-s ADDRESS | --index N] [--json]",
       "The firmware version of each discrete GPU; -s or --index keeps the \"GFXN_\"\n"
       "entries of one (see gpus).",
       kJsonOption | kSelectOption, nullptr, Needs::kMachineWhenEmpty, true, RunFirmware},
      {"dynamic", "--delete [--this-host] [--json]",
       "Firmware versions and the firmware update log (\"GFX_RPR-log\"); after\n"
       "reading them, this DELETES the firmware variables GPUROM and PSFU_STATUS\n"
       "(through `nvram -d`), whenever the GPUs could be enumerated: the update's\n"
       "outcome is gone afterwards. So it runs only with --delete; `kestrel log`\n"
       "reads the update log without deleting. With KESTREL_FSROOT naming another\n"
       "machine than /, it refuses unless --this-host says this host's firmware\n"
       "variables are meant.",
       kJsonOption | kDeleteOption | kThisHostOption, nullptr, Needs::kMachineWhenEmpty, true,
       RunDynamic},
      {"ssid", "[--json]", "The ASIC subsystem identifier of the discrete GPU (0: none).",
       kJsonOption, nullptr, Needs::kMachineWhenEmpty, false, RunSsid},
      {"gpus", "[-s ADDRESS | --index N] [--json | -m]",
       "Every display controller: its report index, PCI address, bus number (2 hex\n"
       "digits, as the address writes it), whether it is discrete, device id,\n"
       "revision, model, power (PCI power state and runtime status, e.g.\n"
       "\"D3cold/suspended\"), driver and vendor id (\"-\" when absent), one line\n"
       "each after a header line; discrete GPUs first, in index order, the others\n"
       "after them without an index. The index is the N of the reports' \"GFXN_\"\n"
       "keys: take the bus numbers (\"pci-bus-number\", 666 when absent) of the\n"
       "first ten discrete GPUs in address order and sort them ascending, equal\n"
       "ones (GPUs of different PCI domains) by domain, device and function; a\n"
       "GPU's index is its position there, one per GPU (a discrete GPU past the\n"
       "tenth has none: the reports leave it out). Device id: 4 hex digits (the\n"
       "reports' \"_device-id\" shows the same two bytes low byte first); revision:\n"
       "2 hex digits. --json prints one array of objects with the keys \"index\"\n"
       "(\"GFXN\"), \"address\", \"bus\" (number), \"discrete\" (true/false),\n"
       "\"device\", \"revision\", \"model\", \"power_state\", \"runtime_status\",\n"
       "\"driver\", \"rom_version\" (the reports' ROM version), \"rom_part_number\" and\n"
       "\"rom_build\" (amdgpu's vbios_version and vbios_build), \"unique_id\",\n"
       "\"product_name\", \"product_number\", \"serial_number\" and \"vram_total\"\n"
       "(bytes, number), each null when absent. Nothing read wakes a sleeping GPU.\n"
       "-m (--machine) prints the fields of --json, in its order, as a header line\n"
       "of their names and one line per display controller: each value in double\n"
       "quotes, one space between them, escaped as the text output escapes and a\n"
       "quote as \\\"; numbers and true/false as JSON writes them, an object as its\n"
       "JSON text, and a bare - (no quotes) where JSON has null.\n"
       "-s ADDRESS shows the GPU at that PCI address, written \"DDDD:BB:dd.f\" (a\n"
       "domain of up to 8 hex digits) or \"BB:dd.f\" (domain 0), hex digits of\n"
       "either case; wildcards and other partial forms are refused (exit 2).\n"
       "--index N shows the GPU of index N.\n"
       "static, firmware, facts and check take both too. A selection that matches\n"
       "no GPU prints none and exits 0, as lspci -s does. Exits 1 when the listing\n"
       "fails.",
       kJsonOption | kSelectOption | kMachineOption, nullptr, Needs::kMachineWhenEmpty, false,
       RunGpus},
      {"log", "[--json]",
       "The firmware update log (\"GFX_RPR-log\") alone, without deleting anything.\n"
       "Runs \"nvram -p | grep ...\" and \"/usr/libexec/RomPatchRunner -R\".",
       kJsonOption, nullptr, Needs::kNothing, false, RunLog},
      {"capture", "[--json] DIR",
       "Copies what the platform reads from the current root (/ or KESTREL_FSROOT)\n"
       "into DIR, made when absent, so that KESTREL_FSROOT=DIR replays this\n"
       "machine; prints a line per file and link copied and a summary (--json: the\n"
       "counts).\n"
       "Never opens a device's config, rom or resource files; links that leave the\n"
       "root are not copied. Exits 1 when DIR is not empty or cannot be made.",
       kJsonOption, "DIR", Needs::kNothing, false, RunCapture},
      {"doctor", "[--json]",
       "Walks what a report needs, one line per step with what it found: the root,\n"
       "sys/bus/pci/devices/, each display controller and whether it is asleep or\n"
       "awake (an asleep one is never woken), the board identifier and\n"
       "where it came from, the board table, the PCI ID database, `nvram` on the\n"
       "search path and the update tool. Exits 0 when the reports can collect,\n"
       "1 when they cannot.",
       kJsonOption, nullptr, Needs::kNothing, false, RunDoctor},
      {"metrics", "[--output FILE] [--expect FILE]",
       "The board and each discrete GPU's static and firmware facts, driver, ROM\n"
       "part number and build, power state and whether it is runtime-suspended, in\n"
       "the Prometheus text format. --output writes FILE atomically (a temporary\n"
       "file beside it, then renamed), for the node exporter's textfile collector;\n"
       "it replaces only a missing or regular file, keeping its mode (a new one\n"
       "gets 0644), and refuses a link, FIFO, device, socket or folder; \"-\" is\n"
       "standard output. kestrel_build_info carries the program's release. Never\n"
       "runs the dynamic report and never deletes anything. --expect FILE adds\n"
       "kestrel_gpu_firmware_expected{index,address,field}: 1 where a fact the\n"
       "policy FILE expects (see check) is as expected, 0 where it differs, no\n"
       "series where it cannot be read; a wrong FILE exits 4.",
       kOutputOption | kExpectOption, nullptr, Needs::kMachineAtOpen, false, RunMetrics},
      {"facts", "[-s ADDRESS | --index N]",
       "One JSON object for inventory tools (Ansible's local facts): \"version\",\n"
       "\"board\" (\"id\", \"config_type\", \"id_source\" \"dmi\" or \"device-tree\",\n"
       "\"id_path\"), \"gpus\" (every display controller as gpus --json lists it,\n"
       "with \"vendor\" beside \"device\"), \"firmware\" (the firmware list) and\n"
       "\"asic_subsystem_id\"; -s or --index keeps one GPU in \"gpus\" and \"firmware\"\n"
       "(see gpus). Never runs the dynamic report and never deletes anything.\n"
       "/usr/share/kestrel/kestrel-facts.schema.json describes it.",
       kSelectOption, nullptr, Needs::kMachineAtOpen, false, RunFacts},
      {"check", "--expect FILE [--strict] [-s ADDRESS | --index N] [--json]",
       "Whether each discrete GPU's firmware is what the policy FILE expects: one\n"
       "line per GPU, \"compliant\"; \"differs\" with each field, what was expected\n"
       "and what was found; \"unknown\" with each fact that cannot be read now and\n"
       "why (\"asleep\": absent from a sleeping GPU whose driver answers only awake;\n"
       "\"unavailable: EBUSY\": the read was refused; \"absent\"); or \"no policy\"\n"
       "when no kind of FILE matches it, which is no failure. --json prints an\n"
       "array of objects (\"index\", \"address\", \"vendor\", \"device\", \"kind\",\n"
       "\"status\" compliant, differs, unknown or no_policy, and \"fields\": \"field\",\n"
       "\"status\", \"expected\", \"found\", \"reason\").\n"
       "FILE is YAML: \"kinds\", a list of GPU kinds, each with \"name\", \"vendor\"\n"
       "and \"device\" (hex ids as sysfs writes them), optionally\n"
       "\"subsystem_vendor\", \"subsystem_device\", \"driver\" and \"model\", and\n"
       "\"expect\": rom_version, rom_part_number, rom_build, driver_version, and\n"
       "firmware_versions (component: expectation), each a value, a list of values\n"
       "(one of them), or {at_least: VERSION}. The first kind that matches a GPU\n"
       "is its kind.\n"
       "Versions compare piece by piece between dots: decimal pieces as numbers,\n"
       "\"0x\" pieces as hex numbers, any others as text, letters of either case\n"
       "alike; a missing piece is 0. /usr/share/kestrel/policy/ has its schema and\n"
       "an example. Exits 0 when no GPU differs, 3 when one does (or, with\n"
       "--strict, a fact is unknown), 4 when FILE cannot be read or is wrong\n"
       "(\"FILE:LINE: what is wrong\" on standard error), 1 when the machine cannot\n"
       "be read.",
       kExpectOption | kExpectRequired | kStrictOption | kSelectOption | kJsonOption, nullptr,
       Needs::kMachineWhenEmpty, false, RunCheck},
  };
  // Hands out the one shared table by reference. Returning a copy instead would leave the pointers
  // from FindCommand dangling once that copy was gone.
  return commands;
}

// The match is exact and case matters: "check" finds its entry, while "Check" and "che" give null.
// "help" has no entry, because the parser handles that word before it looks up a command; an entry
// of that name would not be reached by typing it.
const Command* FindCommand(std::string_view name) {
  // The loop variable must stay a reference, since its address is what the caller receives; a copy
  // would be gone when the function returns. The search is linear and takes the first match, so a
  // second entry with the same name would be hidden by the earlier one.
  for (const Command& command : Commands()) {
    if (name == command.name) return &command;
  }
  // Null is an ordinary answer that callers must expect. The parser's Check turns it into an
  // "unknown command" fault, and ParseCommandLine stores it as it is after a failed read, where it
  // means that no command was recognised and the help to point at is the program's own.
  return nullptr;
}

}  // namespace kestrel::cli
