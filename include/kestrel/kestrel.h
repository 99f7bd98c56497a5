#ifndef KESTREL_KESTREL_H
#define KESTREL_KESTREL_H

// Kestrel (libkestrel): identity and firmware of the machine's discrete GPUs,
// and the outcome of a GPU firmware update.
//
// Every function runs on the caller's thread and keeps process-wide state:
// calls must not overlap. Nothing is logged and nothing is thrown; failures
// show as an empty dictionary, a 0 or a null result. A report answers a new
// dictionary the caller owns: read it with StatisticsDictionaryVisit or
// StatisticsDictionaryGetValue and free it with StatisticsDictionaryRelease.
// On a board that is not in the built-in table every report is empty.
//
// Outside commands: gpustatistics_get_dynamic_statistics, getRPR_logs, the
// nvram_* functions and ValidConfig with a positive argument run the
// firmware variable tool `nvram` (and `grep` and the update tool) found
// through PATH, and wait for them.

#include <kestrel/export.h>
#include <kestrel/platform.h>

#include <cstdint>
#include <string>

using ConfigType = std::int32_t;

// ---- Reports ---------------------------------------------------------------

// "GFXn_device-id", "GFXn_revision-id", "GFXn_model" of each discrete GPU.
KESTREL_API StatisticsDictionary gpustatistics_get_static_statistics();
// Each discrete GPU's firmware version: "GFXn_ATY_EFIVersionROMB" on boards of
// type 1 and 3, "GFXn_ATY_ROM#" on type 2.
KESTREL_API StatisticsDictionary getGPUFirmwareList();
// Firmware versions, then "GFX_RPR-log" (the update log); afterwards DELETES
// the firmware variables GPUROM and PSFU_STATUS. Runs outside commands only
// when the board is known and the GPU enumeration opens.
KESTREL_API StatisticsDictionary gpustatistics_get_dynamic_statistics();
// ASIC subsystem identifier of the discrete GPU visited last; 0 on failure.
KESTREL_API std::int32_t get_SSID();

// ---- Board -----------------------------------------------------------------

// Configuration type of the board: 0 (unknown board), 1, 2 or 3. With a
// positive argument also writes "Type1", "Type2" or "Type3" to GPUROM.
KESTREL_API ConfigType ValidConfig(std::int32_t record);
// The board identifier, zero-terminated, valid for the rest of the process;
// null when the board has none. Reads the registry at every call.
KESTREL_API const char* GetBoardId();

// ---- Collectors ------------------------------------------------------------
// Each adds at most one entry for `gpu` (a handle from GPURosterForEachGPU) to
// `dictionary`, under "GFX", the index of the last report's GPU (empty before
// any report) and its suffix. No entry when the GPU lacks the property.

KESTREL_API void get_gpu_DevID(GPURosterGPU gpu, StatisticsDictionary dictionary);
KESTREL_API void get_gpu_RevID(GPURosterGPU gpu, StatisticsDictionary dictionary);
KESTREL_API void get_gpu_model(GPURosterGPU gpu, StatisticsDictionary dictionary);
KESTREL_API void get_gpu_EFIVersionB(GPURosterGPU gpu, StatisticsDictionary dictionary);
KESTREL_API void get_gpu_EFIVersionROMB(GPURosterGPU gpu, StatisticsDictionary dictionary);
KESTREL_API void get_gpu_EFIATYROM(GPURosterGPU gpu, StatisticsDictionary dictionary);
KESTREL_API void get_gpu_EFIVersionROMBL(GPURosterGPU gpu, StatisticsDictionary dictionary);
KESTREL_API void get_gpu_EFIVersionFW(GPURosterGPU gpu, StatisticsDictionary dictionary);

// ---- Firmware variables and update log ---------------------------------------

// Sets "GFX_RPR-log" in `dictionary`: the values of GPUROM and PSFU_STATUS,
// each followed by a space, then the update tool's report. Changes nothing.
KESTREL_API void getRPR_logs(StatisticsDictionary dictionary);
// DELETES the firmware variables GPUROM, then PSFU_STATUS.
KESTREL_API void nvram_delete();
// Sets GPUROM to `text` (up to a zero byte); no shell sees the text.
KESTREL_API void nvram_setstring(std::string text);
// Sets GPUROM to "v<first>v<second>", each number at least three digits.
KESTREL_API void nvram_setfromto(std::int32_t first, std::int32_t second);

#endif
