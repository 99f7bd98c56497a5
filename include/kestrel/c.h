// SPDX-License-Identifier: MIT
#ifndef KESTREL_C_H
#define KESTREL_C_H

/* Kestrel's C interface (libkestrel-c): the reports, the board, the GPU
 * listing and the firmware variable commands of libkestrel, for C programs and
 * for every language's foreign-function interface. Plain C11; link with
 * `pkg-config --libs kestrel-c` or the CMake target Kestrel::kestrel-c.
 *
 * Every function may be called from any thread, as libkestrel's may. None
 * throws, logs or ends the process. What is not there is absent (an empty
 * report, 0, NULL); what could not be read is an error, never absence: a
 * kestrel_status says so (memory that ran out, a machine that could not be
 * read whole, where the C++ report answers empty; or an argument that is
 * refused: a null pointer that must not be null, a text that holds a zero
 * byte), and on an error every output is NULL. The two calls that answer a
 * bare number, kestrel_config_type and kestrel_ssid, tell it through errno
 * instead, as libkestrel does: set errno to 0 before the call; after it, EIO
 * means a read failed (KESTREL_ERROR_UNREADABLE) and ENOMEM that memory ran
 * out, and the number is then 0. errno is left as it was when they answered.
 * kestrel_read_config_type and kestrel_read_ssid answer the same numbers with
 * a kestrel_status.
 *
 * Outside commands and firmware variables (`nvram` and `grep` are found
 * through the absolute entries of PATH; each call waits for its commands,
 * whose standard error is /dev/null): kestrel_dynamic_report
 * and kestrel_nvram_delete DELETE the firmware variables GPUROM and
 * PSFU_STATUS; kestrel_nvram_setstring, kestrel_nvram_setfromto and
 * kestrel_config_type with recording WRITE GPUROM; kestrel_update_log and
 * kestrel_dynamic_report read them and run the update tool. Every other
 * function only reads sysfs (under KESTREL_FSROOT, when set). */

#include <kestrel/version.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define KESTREL_C_API __attribute__((visibility("default")))
#else
#define KESTREL_C_API
#endif

/* Nothing is ever thrown out of the library; C++ callers may rely on it. */
#ifdef __cplusplus
#define KESTREL_C_NOEXCEPT noexcept
#else
#define KESTREL_C_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum kestrel_status {
  KESTREL_OK = 0,
  KESTREL_ERROR_NO_MEMORY = 1,        /* memory ran out; nothing was answered */
  KESTREL_ERROR_INVALID_ARGUMENT = 2, /* a refused argument; nothing was done */
  KESTREL_ERROR_INTERNAL = 3,         /* an unexpected failure inside; nothing was answered */
  KESTREL_ERROR_UNREADABLE = 4,       /* the machine could not be read whole (out of file
                                         descriptors or memory, an I/O error, a folder over
                                         the listing bound); nothing was answered */
} kestrel_status;

/* ---- Reports ------------------------------------------------------------- */

/* A report: key and value texts in ascending key order (byte-wise). Keys are
 * "GFX" + the GPU's index digit + a suffix, or "GFX_RPR-log"; values are
 * zero-terminated text. The caller owns it and frees it with
 * kestrel_report_free; the texts it hands out live as long as it does. */
typedef struct kestrel_report kestrel_report;

/* "GFXn_device-id", "GFXn_revision-id" and "GFXn_model" of each discrete GPU.
 * Runs no command. *report: the new report (empty on an unknown board), or
 * NULL on an error. KESTREL_ERROR_INVALID_ARGUMENT: `report` is NULL.
 * KESTREL_ERROR_UNREADABLE: a read failed, or memory ran out, on the way to
 * the report (a report is whole or not answered at all). */
KESTREL_C_API kestrel_status kestrel_static_report(kestrel_report** report) KESTREL_C_NOEXCEPT;
/* Each discrete GPU's firmware version ("GFXn_ATY_EFIVersionROMB" on boards of
 * type 1 and 3, "GFXn_ATY_ROM#" on type 2). Runs no command. Errors as
 * kestrel_static_report. */
KESTREL_C_API kestrel_status kestrel_firmware_list(kestrel_report** report) KESTREL_C_NOEXCEPT;
/* Firmware versions and the update log "GFX_RPR-log", then DELETES the
 * firmware variables GPUROM and PSFU_STATUS: the update's outcome is gone
 * after this call, so keep the report. On an unknown board, or when the GPU
 * enumeration does not open, the report is empty and nothing is run or
 * deleted; nothing is deleted either when a listing of the variables was cut
 * short (the report then holds what it read). KESTREL_ERROR_UNREADABLE: the
 * machine could not be read whole, or the log could not be kept;
 * KESTREL_ERROR_NO_MEMORY: memory ran out. On every error nothing was
 * deleted: a report that deleted is always handed over. */
KESTREL_C_API kestrel_status kestrel_dynamic_report(kestrel_report** report) KESTREL_C_NOEXCEPT;
/* The update log alone: the one entry "GFX_RPR-log" (values of GPUROM and
 * PSFU_STATUS, then the update tool's report). Reads the variables, deletes
 * nothing. Errors as kestrel_static_report; a log that memory did not allow
 * to be made is KESTREL_ERROR_UNREADABLE, never an empty report. */
KESTREL_C_API kestrel_status kestrel_update_log(kestrel_report** report) KESTREL_C_NOEXCEPT;

/* The number of entries; 0 for NULL. */
KESTREL_C_API size_t kestrel_report_count(const kestrel_report* report) KESTREL_C_NOEXCEPT;
/* The key or value at `position` (0 to count - 1); NULL past the end or for a
 * NULL report. */
KESTREL_C_API const char* kestrel_report_key(const kestrel_report* report,
                                             size_t position) KESTREL_C_NOEXCEPT;
KESTREL_C_API const char* kestrel_report_value(const kestrel_report* report,
                                               size_t position) KESTREL_C_NOEXCEPT;
/* The value of `key`; NULL when the report has no such key, or for NULL. */
KESTREL_C_API const char* kestrel_report_get(const kestrel_report* report,
                                             const char* key) KESTREL_C_NOEXCEPT;
/* Frees the report and its texts; NULL is accepted. */
KESTREL_C_API void kestrel_report_free(kestrel_report* report) KESTREL_C_NOEXCEPT;

/* ---- Board --------------------------------------------------------------- */

/* The board identifier: *id becomes a zero-terminated copy that the caller
 * frees with free() (or kestrel_free), or NULL when the board has none. Runs
 * no command. KESTREL_ERROR_UNREADABLE: the identifier could not be read;
 * KESTREL_ERROR_NO_MEMORY: memory ran out, or the copy could not be made;
 * KESTREL_ERROR_INVALID_ARGUMENT: `id` is NULL. */
KESTREL_C_API kestrel_status kestrel_board_id(char** id) KESTREL_C_NOEXCEPT;
/* The board's configuration type: 0 (unknown board, or no identifier), 1, 2
 * or 3. With `record` and a known board it also WRITES "Type1", "Type2" or
 * "Type3" to GPUROM (runs `nvram`, outcome not seen); without it only reads.
 * 0 with errno EIO (or ENOMEM), and nothing written, when the identifier
 * could not be read. */
KESTREL_C_API int32_t kestrel_config_type(bool record) KESTREL_C_NOEXCEPT;
/* The ASIC subsystem identifier of the last discrete GPU that has one; 0 on an
 * unknown board or when none has it; 0 with errno EIO (or ENOMEM) when a read
 * failed. Runs no command. */
KESTREL_C_API int32_t kestrel_ssid(void) KESTREL_C_NOEXCEPT;
/* The same two numbers with the read's outcome as a status, for callers that
 * do not look at errno (since 1.2): *type or *ssid as kestrel_config_type or
 * kestrel_ssid answer it; KESTREL_ERROR_UNREADABLE when a read failed and
 * KESTREL_ERROR_NO_MEMORY when memory ran out, the number then 0 and nothing
 * written; KESTREL_ERROR_INVALID_ARGUMENT: the pointer is NULL. */
KESTREL_C_API kestrel_status kestrel_read_config_type(bool record,
                                                      int32_t* type) KESTREL_C_NOEXCEPT;
KESTREL_C_API kestrel_status kestrel_read_ssid(int32_t* ssid) KESTREL_C_NOEXCEPT;
/* kestrel_read_ssid under the name the number has in every interface
 * (`asic_subsystem_id` of `kestrel ssid --json` and `kestrel facts`), since
 * 1.3 (version node KESTREL_C_1.3). */
KESTREL_C_API kestrel_status kestrel_read_asic_subsystem_id(int32_t* asic_subsystem_id)
    KESTREL_C_NOEXCEPT;
/* KESTREL_OK when the root (KESTREL_FSROOT, or "/") and its
 * sys/bus/pci/devices/ can be read, so that an empty report or listing is a
 * machine without GPUs; KESTREL_ERROR_UNREADABLE when either cannot, where
 * the kestrel program exits 1 (since 1.3, version node KESTREL_C_1.3). */
KESTREL_C_API kestrel_status kestrel_machine_readable(void) KESTREL_C_NOEXCEPT;

/* ---- GPU listing --------------------------------------------------------- */

/* One display controller. The library allocates these (fields may be added at
 * the end in later releases, so never make one yourself); each has_* flag
 * says whether the field beside it is known, and each text is NULL when
 * absent. Fields after `model` came with release 1.1: a program that may
 * load an older library reads them only when kestrel_gpu_struct_size() says
 * the loaded library's struct reaches them. All of them are read without
 * waking a sleeping GPU. */
typedef struct kestrel_gpu {
  const char* address; /* PCI address "DDDD:BB:dd.f"; NULL when unknown */
  bool discrete;
  bool has_index;
  int32_t index; /* the N of the reports' "GFXN_" keys */
  bool has_bus;
  int32_t bus; /* "pci-bus-number" */
  bool has_vendor;
  uint32_t vendor; /* "vendor-id" */
  bool has_device;
  uint32_t device; /* "device-id" */
  bool has_revision;
  uint32_t revision;           /* "revision-id" */
  const char* model;           /* NULL when absent */
  const char* driver;          /* the kernel driver: "amdgpu", "nvidia", "i915", ... */
  const char* power_state;     /* "D0" .. "D3cold", "unknown", "error" */
  const char* runtime_status;  /* "active", "suspended", "suspending", "resuming", ... */
  const char* rom_version;     /* "ATY,Rom#" as the reports read it */
  const char* rom_part_number; /* the ROM's part number (amdgpu vbios_version) */
  const char* rom_build;       /* the ROM's build (amdgpu vbios_build) */
  const char* unique_id;       /* the GPU's unique id as its driver writes it */
  const char* product_name;    /* these three from the board's FRU EEPROM (amdgpu) */
  const char* product_number;
  const char* serial_number;
  bool has_vram_total;
  uint64_t vram_total; /* video memory, bytes */
} kestrel_gpu;

/* sizeof(kestrel_gpu) as the loaded library fills it: a field exists for the
 * caller when offsetof(kestrel_gpu, field) + sizeof(field) is at most this.
 * Since release 1.1; a program that must also run on 1.0 looks it up with
 * dlsym() (absent there: 1.0's struct ends after `model`). */
KESTREL_C_API size_t kestrel_gpu_struct_size(void) KESTREL_C_NOEXCEPT;

/* Every display controller, as `kestrel gpus` lists them: discrete GPUs first
 * in index order, then the others. The caller frees it with
 * kestrel_gpu_list_free; the entries live as long as it does. */
typedef struct kestrel_gpu_list kestrel_gpu_list;

/* *list: the new listing (empty when the enumeration does not open), or NULL
 * on an error. Runs no command. KESTREL_ERROR_INVALID_ARGUMENT: `list` is
 * NULL. KESTREL_ERROR_UNREADABLE: what decides which GPUs there are could
 * not be read (sys/bus/pci/devices/, a device's class, vendor or device), or
 * descriptors or memory ran out; a failed read of any other fact costs that
 * fact alone (kestrel_gpu_unavailable). */
KESTREL_C_API kestrel_status kestrel_gpus(kestrel_gpu_list** list) KESTREL_C_NOEXCEPT;
/* The number of GPUs; 0 for NULL. */
KESTREL_C_API size_t kestrel_gpu_count(const kestrel_gpu_list* list) KESTREL_C_NOEXCEPT;
/* The GPU at `position` (0 to count - 1); NULL past the end or for NULL. */
KESTREL_C_API const kestrel_gpu* kestrel_gpu_at(const kestrel_gpu_list* list,
                                                size_t position) KESTREL_C_NOEXCEPT;
/* Frees the listing and its entries; NULL is accepted. */
KESTREL_C_API void kestrel_gpu_list_free(kestrel_gpu_list* list) KESTREL_C_NOEXCEPT;

/* Since release 1.2 (version node KESTREL_C_1.2; look them up with dlsym()
 * where an older library may be loaded). The GPU at `position` of `list`:
 *
 * Asleep or awake, by one rule: awake when power/runtime_status is "active"
 * or "unsupported" and power_state is "D0" (or one of them is absent and
 * the other says so); asleep for "suspended", "suspending", "resuming",
 * "error" or any D state but D0; otherwise not known. 1 awake, 0 asleep, -1
 * not known, past the end or for NULL. */
KESTREL_C_API int kestrel_gpu_awake(const kestrel_gpu_list* list,
                                    size_t position) KESTREL_C_NOEXCEPT;
/* The number of its facts that could not be read (the kernel refused the
 * read of a file: EPERM, EBUSY, EIO, ...); such a fact is NULL (or has_...
 * false) in its kestrel_gpu. 0 past the end or for NULL. */
KESTREL_C_API size_t kestrel_gpu_unavailable_count(const kestrel_gpu_list* list,
                                                   size_t position) KESTREL_C_NOEXCEPT;
/* The name of the unavailable fact `at` (0 to count - 1) as `kestrel gpus
 * --json` names it ("unique_id", "rom_version", ...), with its errno in
 * *error and the file that could not be read (relative to the root) in
 * *path when they are not NULL; valid while the list lives. NULL past the
 * end or for NULL. */
KESTREL_C_API const char* kestrel_gpu_unavailable(const kestrel_gpu_list* list, size_t position,
                                                  size_t at, int* error,
                                                  const char** path) KESTREL_C_NOEXCEPT;

/* What a fact holds; its text as kestrel_gpu_fact gives it. */
typedef enum kestrel_fact_kind {
  KESTREL_FACT_TEXT = 0,
  KESTREL_FACT_NUMBER = 1,    /* a decimal integer, maybe negative: "0", "-1" */
  KESTREL_FACT_HEX_ID = 2,    /* lower-case hex digits, four ("1002"), two for "revision" */
  KESTREL_FACT_LINK_NAME = 3, /* a link target's last name: "17" */
  KESTREL_FACT_FLAG = 4,      /* "0" or "1" */
  KESTREL_FACT_MAP = 5,       /* "component=version" lines, each ending in a line feed */
} kestrel_fact_kind;

/* Every fact of a GPU is reached by name, as `kestrel facts` keys them
 * ("vendor", "unique_id", "numa_node", "slot", "firmware_versions", ...):
 * those of release 1.1's struct first, then the facts added after it, which
 * only this way reaches. Since 1.2. The name of fact `at` (0, 1, ... until
 * NULL) with its kind in *kind when that is not NULL; static text. */
KESTREL_C_API const char* kestrel_gpu_fact_name(size_t at,
                                                kestrel_fact_kind* kind) KESTREL_C_NOEXCEPT;
/* The text of the fact `name` of the GPU at `position`, valid while the list
 * lives; NULL when the GPU does not have it (or it could not be read:
 * kestrel_gpu_unavailable names it), for a name kestrel_gpu_fact_name does
 * not give, past the end or for NULL. */
KESTREL_C_API const char* kestrel_gpu_fact(const kestrel_gpu_list* list, size_t position,
                                           const char* name) KESTREL_C_NOEXCEPT;

/* ---- Firmware variables -------------------------------------------------- */

/* The longest text kestrel_nvram_setstring writes: 128 KiB less
 * "GPUROM=" and the zero byte. */
#define KESTREL_NVRAM_TEXT_MAX 131064

/* DELETES GPUROM, then PSFU_STATUS ("nvram -d ..."); outcome not seen. */
KESTREL_C_API void kestrel_nvram_delete(void) KESTREL_C_NOEXCEPT;
/* WRITES GPUROM: runs `nvram` with the one argument "GPUROM=<text>", the
 * `length` bytes at `text`; no shell sees them. Outcome not seen.
 * KESTREL_ERROR_INVALID_ARGUMENT, running nothing: the bytes hold a zero byte
 * (the text would be cut short), `length` is over KESTREL_NVRAM_TEXT_MAX (the
 * kernel passes no argument over 128 KiB, its zero byte included), or `text`
 * is NULL with a length above 0.
 * KESTREL_ERROR_NO_MEMORY: nothing was run. */
KESTREL_C_API kestrel_status kestrel_nvram_setstring(const char* text,
                                                     size_t length) KESTREL_C_NOEXCEPT;
/* WRITES GPUROM as "v<first>v<second>", each number at least three digits
 * ("nvram GPUROM=v%03iv%03i"); outcome not seen. */
KESTREL_C_API void kestrel_nvram_setfromto(int32_t first, int32_t second) KESTREL_C_NOEXCEPT;

/* ---- Memory and version -------------------------------------------------- */

/* Frees what kestrel_board_id answered (the same as free(), for callers that
 * cannot reach the C library's free); NULL is accepted. */
KESTREL_C_API void kestrel_free(void* memory) KESTREL_C_NOEXCEPT;
/* The loaded library's release, "MAJOR.MINOR.PATCH"; static text. Compare it
 * with KESTREL_VERSION_STRING (<kestrel/version.h>) to see what was compiled
 * against. */
KESTREL_C_API const char* kestrel_version(void) KESTREL_C_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
