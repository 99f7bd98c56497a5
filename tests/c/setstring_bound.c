// SPDX-License-Identifier: MIT
// kestrel_nvram_setstring at the kernel's bound for one argument, through the
// fake `nvram` in the folder given as argv[1]: the longest text is written
// whole; one byte more is refused and runs nothing.
//
// Usage: setstring_bound FAKE_NVRAM_FOLDER

#define _GNU_SOURCE
#include <kestrel/c.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// The fake tool's file of GPUROM: the hex of its name.
static const char kGpuromFile[] = "/vars/475055524f4d";
static const char kInvocationsFile[] = "/invocations";

static char store[] = "/tmp/setstring-bound-XXXXXX";

static long SizeOf(const char* name) {
  char path[256];
  snprintf(path, sizeof path, "%s%s", store, name);
  struct stat st;
  return stat(path, &st) == 0 ? (long)st.st_size : -1;
}

static void Remove(const char* name) {
  char path[256];
  snprintf(path, sizeof path, "%s%s", store, name);
  unlink(path);
}

static int Check(int holds, const char* what) {
  if (!holds) fprintf(stderr, "FAILED: %s\n", what);
  return holds;
}

int main(int argc, char** argv) {
  if (argc != 2 || mkdtemp(store) == NULL) return 2;
  char path[4096];
  snprintf(path, sizeof path, "%s/vars", store);
  if (mkdir(path, 0700) != 0) return 2;
  snprintf(path, sizeof path, "%s:%s", argv[1], getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
  setenv("PATH", path, 1);
  setenv("FAKE_NVRAM_STATE", store, 1);

  char* text = malloc(KESTREL_NVRAM_TEXT_MAX + 1);
  if (text == NULL) return 2;
  memset(text, 'v', KESTREL_NVRAM_TEXT_MAX + 1);
  int ok = 1;
  ok &= Check(kestrel_nvram_setstring(text, KESTREL_NVRAM_TEXT_MAX) == KESTREL_OK,
              "the longest text is accepted");
  ok &= Check(SizeOf(kGpuromFile) == KESTREL_NVRAM_TEXT_MAX, "the longest text is written whole");
  Remove(kInvocationsFile);
  ok &= Check(
      kestrel_nvram_setstring(text, KESTREL_NVRAM_TEXT_MAX + 1) == KESTREL_ERROR_INVALID_ARGUMENT,
      "one byte more is refused");
  ok &= Check(SizeOf(kInvocationsFile) == -1, "a refused text runs nothing");
  ok &= Check(SizeOf(kGpuromFile) == KESTREL_NVRAM_TEXT_MAX, "a refused text changes nothing");
  free(text);

  Remove(kGpuromFile);
  Remove(kInvocationsFile);
  snprintf(path, sizeof path, "%s/vars", store);
  rmdir(path);
  rmdir(store);
  return ok ? 0 : 1;
}
