// SPDX-License-Identifier: MIT
#ifndef KESTREL_TOOLS_MACHINE_GATE_H
#define KESTREL_TOOLS_MACHINE_GATE_H

#include <kestrel/kestrel.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "listing/gpu_listing.h"

namespace kestrel::cli {

// What the program says around a command that reads the machine. The reports
// look at the machine themselves, so a report command answers first and looks
// again only when its answer is empty, to say why: a report that answers
// costs one listing of sys/bus/pci/devices/ and one board gate. A command
// that shows several reports and the listing asks them all of one connection
// (OpenMachine), the reports first, since any failed read fails a report.

using HeldConnection = std::unique_ptr<GPURosterObject, decltype(&GPURosterClose)>;

// A connection to the GPUs, for a command that asks all it shows of one so
// that it lists the devices once; null, with a line on standard error, when
// the root or sys/bus/pci/devices/ cannot be read.
HeldConnection OpenMachine();
// Whether the root and sys/bus/pci/devices/ can be read: false, with a line
// on standard error, when they cannot.
bool MachineReadable();
// Whether an answer may be printed: one that is not empty always; an empty
// one when the machine can be read (MachineReadable says so when not).
bool AnswerStands(bool empty);
// The listing of the display controllers, of a connection of its own or of
// `roster`; none, with a line on standard error, when a read in it failed.
std::optional<std::vector<listing::GpuListing>> ReadListing();
std::optional<std::vector<listing::GpuListing>> ReadListing(GPURosterRef roster);
// After an empty report that the board gate empties: a line on standard
// error when the board is not known.
void NoteUnknownBoard(const Options& options);

// The exit status of a command whose machine cannot be read.
inline constexpr int kMachineUnreadable = 1;

// The library says a read failed, rather than found nothing, in one of two
// ways, and every command asks it, never the machine again: a report marks
// its dictionary failed, and the calls that answer a bare text or number
// (GetBoardId, ValidConfig, get_SSID) set errno.

using HeldDictionary =
    std::unique_ptr<StatisticsDictionaryObject, decltype(&StatisticsDictionaryRelease)>;

// The dictionary `report` answers, of a connection of its own or of
// `roster`; null when it is not whole (a read failed or memory ran out).
HeldDictionary ReadReport(StatisticsDictionary (*report)());
HeldDictionary ReadReport(StatisticsDictionary (*report)(GPURosterRef), GPURosterRef roster);

// What `call` answers; none when the library said through errno that it
// could not read it.
template <typename Call>
auto ReadAnswer(Call&& call) -> std::optional<decltype(call())> {
  errno = 0;
  auto answer = call();
  if (errno != 0) return std::nullopt;
  return answer;
}

// After the library said that `what` could not be read: one line naming it
// on standard error. Answers the exit status kMachineUnreadable.
int Unreadable(const std::string& what);

}  // namespace kestrel::cli

#endif
