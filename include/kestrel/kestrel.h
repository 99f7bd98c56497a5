// SPDX-License-Identifier: MIT
#ifndef KESTREL_KESTREL_H
#define KESTREL_KESTREL_H

// Kestrel (libkestrel): identity and firmware of the machine's discrete GPUs,
// and the outcome of a GPU firmware update.
//
// Threads: any thread may call any function at any time. The library keeps
// process-wide state (the GPU index table), so its readings of sysfs run one
// at a time under a state lock; the outside commands run one at a time under
// a lock of their own, and a call that runs none never waits for them. A
// collector called from inside a report's enumeration on the same thread goes
// through. A child forked at any moment may call at once. Two callers must
// still not share one dictionary at the same time. Nothing is logged, thrown or ended;
// failures show as an empty dictionary, a 0 or a null result, never as an
// exception. Where a read failed (rather than finding nothing), a report's
// dictionary is also marked failed (StatisticsDictionaryFailed), and
// get_SSID, ValidConfig and GetBoardId set errno: EIO when a read failed (out
// of descriptors, an I/O error, a folder over the listing bound), ENOMEM when
// memory ran out. They leave errno as it was otherwise, so set it to 0 before
// the call to tell a failure from absence.
//
// Dictionaries: a report answers a new, never null dictionary that the caller
// owns (the library keeps no reference). Read it with StatisticsDictionaryVisit
// (every entry, in key order), StatisticsDictionaryGetValue (one key) or
// StatisticsDictionaryGetCount, from libkestrel-platform (platform.h); free it
// once with StatisticsDictionaryRelease, which also frees the texts it handed
// out. Keys are "GFX" + the GPU's index digit (in ascending bus order) + a
// suffix; values are ASCII text. On a board that is not in the built-in table
// every report is empty.
//
// Outside commands (run on the caller's thread and waited for, each in a
// process group of its own with only its standard streams open, its output
// read to its end, its standard error /dev/null; `nvram` and `grep` are
// found through the absolute entries of PATH, or the system's default path
// when it has none, never below the current directory). A command gets 30 s
// (the update log's three share one 30 s): then its process group is stopped
// (SIGTERM, SIGKILL 1 s later) and what it printed is kept, up to 1 MiB of a
// listing and 16 MiB of the update tool's report. The host's signals (timers,
// SIGCHLD ignored or reaped in a handler, SIGPIPE) and closed standard
// descriptors change nothing:
// gpustatistics_get_dynamic_statistics and getRPR_logs run "nvram -p | grep
// -a ..." (in a shell line that also tells nvram's status) and
// "/usr/libexec/RomPatchRunner -R"; the nvram_* functions and
// ValidConfig with a positive argument run `nvram`. Firmware variables:
// gpustatistics_get_dynamic_statistics and nvram_delete DELETE GPUROM and
// PSFU_STATUS; nvram_setstring, nvram_setfromto and ValidConfig with a positive
// argument WRITE GPUROM. Every other call only reads sysfs (under
// KESTREL_FSROOT, when set) and runs nothing.

#include <kestrel/export.h>
#include <kestrel/platform.h>

#include <cstdint>
#include <string>

using ConfigType = std::int32_t;

// ---- Reports ---------------------------------------------------------------

// "GFXn_device-id", "GFXn_revision-id", "GFXn_model" of each discrete GPU.
// A new dictionary the caller releases; empty on an unknown board, without a
// GPU enumeration or without discrete GPUs. Runs no command.
KESTREL_API StatisticsDictionary gpustatistics_get_static_statistics();
// Each discrete GPU's firmware version: "GFXn_ATY_EFIVersionROMB" on boards of
// type 1 and 3, "GFXn_ATY_ROM#" on type 2. A new dictionary the caller
// releases; empty when nothing can be read. Runs no command.
KESTREL_API StatisticsDictionary getGPUFirmwareList();
// Firmware versions ("GFXn_ATY_ROM#", and on types 1 and 3 also
// "GFXn_ATY_EFIVersionB" and "GFXn_ATY_EFIVersionROMB"), then "GFX_RPR-log"
// (the update log, as getRPR_logs); afterwards DELETES the firmware variables
// GPUROM and PSFU_STATUS (as nvram_delete). A new dictionary the caller
// releases; empty, with no command run and nothing deleted, on an unknown
// board or when the GPU enumeration does not open. Nothing is deleted either
// when a listing of the variables was cut short: it could not run, `nvram`
// failed, is missing or died of a signal, grep failed, the 30 s ran out, or a
// line could not reach the log whole (a zero byte, over 254 bytes), since a
// value might then be missing from the log.
KESTREL_API StatisticsDictionary gpustatistics_get_dynamic_statistics();
// ASIC subsystem identifier ("ATY,AsicSubSystemID" read as a big-endian
// number) of the last discrete GPU that has one; 0 on an unknown board, without
// a GPU enumeration or when no discrete GPU has it; 0 with errno set when a
// read failed. Runs no command.
KESTREL_API std::int32_t get_SSID();

// ---- Over the caller's connection (since 1.3) --------------------------------
// getGPUFirmwareList and get_SSID over `roster` (from GPURosterOpen), which
// stays the caller's, so that a program that also lists the GPUs, or asks
// both, lists them once. The same answers, board gate included; null answers
// as a connection that did not open. A connection that has already failed
// (GPURosterFailed), whichever read failed it, fails the answer: ask these
// before the connection reads anything else.
KESTREL_API StatisticsDictionary getGPUFirmwareListFrom(GPURosterRef roster);
KESTREL_API std::int32_t get_SSID_from(GPURosterRef roster);
// ---- Board -----------------------------------------------------------------

// Configuration type of the board: 0 (unknown board or no board identifier),
// 1, 2 or 3. With 0 or less it only reads. With a positive argument and a known
// board it also WRITES "Type1", "Type2" or "Type3" to GPUROM (runs `nvram`,
// outcome ignored); the type is answered either way. 0 with errno set, and
// nothing written, when the identifier could not be read.
KESTREL_API ConfigType ValidConfig(std::int32_t record);
// The board identifier, zero-terminated; null when the board has none, and
// null with errno set when it could not be read. The
// library owns the text: do not free it; it stays valid for the rest of the
// process, also after dlclose(). Reads the registry at every call; runs no
// command. A text longer than 4096 bytes is no identifier (null). Each distinct
// text answered is held for the rest of the process, at most 64 of them (about
// 260 KiB): once 64 are held, a new text is answered as null (so the board
// counts as unknown), while the texts held are still answered, unchanged, at
// the same address.
KESTREL_API const char* GetBoardId();

// ---- Collectors ------------------------------------------------------------
// Each adds at most one entry for `gpu` (a handle valid only inside the
// callback of GPURosterForEachGPU) to `dictionary` (the caller's, which keeps
// owning it), under "GFX", the index digit last set by a report (that of the
// GPU it visited last; empty before any report) and the collector's suffix, in
// the order declared below: "_device-id", "_revision-id", "_model",
// "_ATY_EFIVersionB", "_ATY_EFIVersionROMB", "_ATY_ROM#", "_ATY_EFIVersionROMBL",
// "_ATY_EFIVersionFW". No entry, and no failure, when the GPU has no registry
// service or lacks the property. Runs no command.

KESTREL_API void get_gpu_DevID(GPURosterGPU gpu, StatisticsDictionary dictionary);
KESTREL_API void get_gpu_RevID(GPURosterGPU gpu, StatisticsDictionary dictionary);
KESTREL_API void get_gpu_model(GPURosterGPU gpu, StatisticsDictionary dictionary);
KESTREL_API void get_gpu_EFIVersionB(GPURosterGPU gpu, StatisticsDictionary dictionary);
KESTREL_API void get_gpu_EFIVersionROMB(GPURosterGPU gpu, StatisticsDictionary dictionary);
KESTREL_API void get_gpu_EFIATYROM(GPURosterGPU gpu, StatisticsDictionary dictionary);
KESTREL_API void get_gpu_EFIVersionROMBL(GPURosterGPU gpu, StatisticsDictionary dictionary);
KESTREL_API void get_gpu_EFIVersionFW(GPURosterGPU gpu, StatisticsDictionary dictionary);

// ---- Firmware variables and update log ---------------------------------------

// Sets "GFX_RPR-log" in `dictionary` (the caller's, which keeps owning it):
// the values of GPUROM and PSFU_STATUS, each followed by a space, then the
// update tool's report. Runs "nvram -p | grep -a GPUROM", "nvram -p | grep -a
// PSFU_STATUS" (each in a shell line that also tells nvram's status) and
// "/usr/libexec/RomPatchRunner -R 2>&1"; a command that cannot run adds
// nothing to the text. Where memory does not allow the log to be made, no
// entry is set and the dictionary is marked failed (StatisticsDictionaryFailed).
// Changes no variable.
KESTREL_API void getRPR_logs(StatisticsDictionary dictionary);
// DELETES the firmware variables GPUROM, then PSFU_STATUS ("nvram -d ...");
// the second runs whatever became of the first. Reports nothing.
KESTREL_API void nvram_delete();
// WRITES GPUROM: runs `nvram` with the one argument "GPUROM=<text>" (up to a
// zero byte); no shell sees the text. A text over 131064 bytes is not written
// and runs nothing: the kernel passes no argument over 128 KiB, its zero byte
// included. Reports nothing.
KESTREL_API void nvram_setstring(std::string text);
// WRITES GPUROM as "v<first>v<second>", each number at least three digits
// ("nvram GPUROM=v%03iv%03i"). Reports nothing.
KESTREL_API void nvram_setfromto(std::int32_t first, std::int32_t second);

#endif
