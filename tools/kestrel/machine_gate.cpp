// SPDX-License-Identifier: MIT
#include "machine_gate.h"

#include <kestrel/kestrel.h>

#include <cstdio>
#include <cstring>

#include "output.h"

namespace kestrel::cli {

// Finds out whether the machine can be read and words the lines on standard error for when it
// cannot. AnswerStands asks MachineReadable only about an empty answer, and ReadListing only about
// a failed listing, so a successful answer costs no second look. NoteUnknownBoard looks at the
// board's configuration instead.
bool MachineReadable() {
  // A connection opens exactly when both can be read; the whole check, which
  // also searches the board identifier and the ID database, only says why not.
  if (GPURosterRef roster = GPURosterOpen()) {
    GPURosterClose(roster);
    return true;
  }
  const MachineCheck check = GPURosterCheckMachine();
  const std::string root = EscapeText(check.root);
  if (!check.rootOpened) {
    std::fprintf(stderr, "kestrel: cannot open the root %s: %s\n", root.c_str(),
                 std::strerror(check.rootError));
    return false;
  }
  if (!check.pciDevicesListed) {
    std::fprintf(stderr, "kestrel: cannot read sys/bus/pci/devices/ in the root %s\n",
                 root.c_str());
    return false;
  }
  // Reached when the opening failed but the check then found both readable; the later look
  // decides.
  return true;
}

bool AnswerStands(bool empty) { return !empty || MachineReadable(); }

std::optional<std::vector<listing::GpuListing>> ReadListing() {
  auto gpus = listing::ReadGpus();
  // MachineReadable prints its own line when it returns false, so a failed listing gets one
  // explanation, not two.
  if (!gpus && MachineReadable()) {
    std::fprintf(stderr,
                 "kestrel: the display controllers could not be listed: a read under "
                 "sys/bus/pci/devices/ failed\n");
  }
  return gpus;
}

void NoteUnknownBoard(const Options& options) {
  if (options.quiet || ValidConfig(0) != 0) return;
  const char* board = GetBoardId();
  const std::string why = board != nullptr ? "the board " + EscapeText(board) + " is not known"
                                           : "no board identifier was found";
  std::fprintf(stderr, "kestrel: %s, so this report is empty; `kestrel doctor` says more\n",
               why.c_str());
}

}  // namespace kestrel::cli
