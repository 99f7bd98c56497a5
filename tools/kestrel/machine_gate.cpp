// SPDX-License-Identifier: MIT
#include "machine_gate.h"

#include <kestrel/kestrel.h>
#include <kestrel/root_name.h>

#include <cstdio>
#include <cstring>

#include "output.h"

namespace kestrel::cli {

// Stands between the commands and the library's reads, turning a failed read into a null or absent
// result and, for the machine and the listing, a line on standard error. OpenMachine tries the
// connection first and runs the costlier check only after a failure, to find the cause.
// MachineReadable and AnswerStands go through it and drop the connection at once, so they serve as
// explanations after an empty answer. ReadReport prints nothing itself; its caller reports a null
// through Unreadable.
HeldConnection OpenMachine() {
  // A connection opens exactly when both can be read; the whole check, which
  // also searches the board identifier and the ID database, only says why not.
  HeldConnection roster(GPURosterOpen(), &GPURosterClose);
  if (roster != nullptr) return roster;
  const MachineCheck check = GPURosterCheckMachine();
  const std::string root = EscapeText(check.root);
  if (!check.rootOpened) {
    std::fprintf(stderr, "kestrel: cannot open the root %s: %s\n", root.c_str(),
                 std::strerror(check.rootError));
    return roster;
  }
  if (check.pciDevicesListed) roster.reset(GPURosterOpen());  // it came after the first try
  if (roster == nullptr) {
    std::fprintf(stderr, "kestrel: cannot read sys/bus/pci/devices/ in the root %s\n",
                 root.c_str());
  }
  return roster;
}

bool MachineReadable() { return OpenMachine() != nullptr; }

bool AnswerStands(bool empty) { return !empty || MachineReadable(); }

namespace {

std::optional<std::vector<listing::GpuListing>> Explained(
    std::optional<std::vector<listing::GpuListing>> gpus) {
  // When the machine itself cannot be read, MachineReadable has already printed the reason, so
  // this line appears only for a failure further in and the user sees one cause.
  if (!gpus && MachineReadable()) {
    std::fprintf(stderr,
                 "kestrel: the display controllers could not be listed: a read under "
                 "sys/bus/pci/devices/ failed\n");
  }
  return gpus;
}

}  // namespace

std::optional<std::vector<listing::GpuListing>> ReadListing() {
  return Explained(listing::ReadGpus());
}

std::optional<std::vector<listing::GpuListing>> ReadListing(GPURosterRef roster) {
  return Explained(listing::ReadGpus(roster));
}

void NoteUnknownBoard(const Options& options) {
  // Zero from ValidConfig means an unknown board. A failed read counts as zero too, so it goes on
  // to the message instead of passing for a known board.
  if (options.quiet || ReadAnswer([] { return ValidConfig(0); }).value_or(0) != 0) return;
  // The report's own gate found the board unknown; a second read that fails
  // names no cause it cannot back.
  const auto board = ReadAnswer(GetBoardId);
  // Two kinds of absence differ here: an empty optional is a failed read, while an optional
  // holding a null pointer is a read that found no identifier.
  const std::string why = !board              ? "the board is not known"
                          : *board != nullptr ? "the board " + EscapeText(*board) + " is not known"
                                              : "no board identifier was found";
  std::fprintf(stderr, "kestrel: %s, so this report is empty; `kestrel doctor` says more\n",
               why.c_str());
}

namespace {

HeldDictionary Whole(StatisticsDictionary answer) {
  // Ownership is taken before the failure test, so a dictionary marked failed is released by the
  // reset.
  HeldDictionary dictionary(answer, &StatisticsDictionaryRelease);
  if (StatisticsDictionaryFailed(dictionary.get())) dictionary.reset();
  return dictionary;
}

}  // namespace

HeldDictionary ReadReport(StatisticsDictionary (*report)()) { return Whole(report()); }

HeldDictionary ReadReport(StatisticsDictionary (*report)(GPURosterRef), GPURosterRef roster) {
  return Whole(report(roster));
}

int Unreadable(const std::string& what) {
  std::fprintf(stderr,
               "kestrel: cannot read %s: a read in the root %s failed (out of descriptors or "
               "memory, an I/O error, or a folder over the listing bound)\n",
               what.c_str(), EscapeText(RootName()).c_str());
  return kMachineUnreadable;
}

}  // namespace kestrel::cli
