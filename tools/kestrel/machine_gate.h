// SPDX-License-Identifier: MIT
#ifndef KESTREL_TOOLS_MACHINE_GATE_H
#define KESTREL_TOOLS_MACHINE_GATE_H

#include "commands.h"

namespace kestrel::cli {

// What the program says around a command that reads the machine: before it,
// whether the root and sys/bus/pci/devices/ can be read (false, with a line on
// standard error, when they cannot); after a report that the board gate
// empties, a line on standard error when the board is not known.
bool MachineReadable();
void NoteUnknownBoard(const Options& options);

}  // namespace kestrel::cli

#endif
