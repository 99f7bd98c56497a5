// SPDX-License-Identifier: MIT
/* Prints a report of libkestrel-c as one JSON object, exactly as
 * `kestrel static --json` (or `kestrel firmware --json`) prints it, or the
 * GPU listing as `kestrel gpus --json` prints it, so the outputs can be
 * compared byte for byte. "gpus-1.0" prints every field of release 1.0's
 * struct, vendor included, in the same form.
 *
 * Built twice: against today's header, and with KESTREL_C_V1_HEADER against
 * the copy of release 1.0's header, as a program built before 1.1 was. That
 * one knows no later field, so it offers all but gpus.
 *
 * "board" and "ssid" print as `kestrel board --json` and `kestrel ssid --json`
 * do. Every mode fails (exit 1) when the library says a read failed: through
 * a status, or for the bare numbers through errno.
 *
 * Usage: print_report static|firmware|board|ssid|gpus|gpus-1.0 */

#define _GNU_SOURCE
#include <errno.h>
#include <inttypes.h>
#include <kestrel/c.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Length of the valid UTF-8 sequence at `s` (with `left` bytes left), or 0
 * when it is not one: overlong forms, surrogates and values past U+10FFFF. */
static size_t utf8_length(const unsigned char* s, size_t left) {
  unsigned char low = 0x80, high = 0xBF;
  size_t length;
  if (s[0] >= 0xC2 && s[0] <= 0xDF) {
    length = 2;
  } else if (s[0] >= 0xE0 && s[0] <= 0xEF) {
    length = 3;
    if (s[0] == 0xE0) low = 0xA0;
    if (s[0] == 0xED) high = 0x9F;
  } else if (s[0] >= 0xF0 && s[0] <= 0xF4) {
    length = 4;
    if (s[0] == 0xF0) low = 0x90;
    if (s[0] == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (length > left || s[1] < low || s[1] > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (s[k] < 0x80 || s[k] > 0xBF) return 0;
  }
  return length;
}

/* A JSON string literal: valid UTF-8 passes, every other byte below 0x20, at
 * 0x7F or not UTF-8 becomes \u00XX, as the program writes them. */
static void print_string(const char* text) {
  const unsigned char* s = (const unsigned char*)text;
  size_t left = strlen(text);
  putchar('"');
  while (left > 0) {
    size_t length = 1;
    if (*s == '"' || *s == '\\') {
      printf("\\%c", *s);
    } else if (*s == '\n') {
      fputs("\\n", stdout);
    } else if (*s == '\t') {
      fputs("\\t", stdout);
    } else if (*s == '\r') {
      fputs("\\r", stdout);
    } else if (*s >= 0x80 && (length = utf8_length(s, left)) > 0) {
      fwrite(s, 1, length, stdout);
    } else if (*s < 0x20 || *s >= 0x7F) {
      length = 1;
      printf("\\u%04x", *s);
    } else {
      putchar(*s);
    }
    s += length;
    left -= length;
  }
  putchar('"');
}

static void print_key(const char* key, int first) {
  if (!first) fputs(", ", stdout);
  print_string(key);
  fputs(": ", stdout);
}

static void print_text(const char* key, const char* text) {
  print_key(key, 0);
  if (text == NULL) {
    fputs("null", stdout);
  } else {
    print_string(text);
  }
}

/* A number the program writes in hexadecimal, as text, zero-padded. */
static void print_hex(const char* key, bool known, uint32_t value, int digits) {
  print_key(key, 0);
  if (known) {
    printf("\"%0*" PRIx32 "\"", digits, value);
  } else {
    fputs("null", stdout);
  }
}

static void print_index_and_address(const kestrel_gpu* gpu) {
  print_key("index", 1);
  if (gpu->has_index) {
    printf("\"GFX%" PRId32 "\"", gpu->index);
  } else {
    fputs("null", stdout);
  }
  print_text("address", gpu->address);
  print_key("bus", 0);
  if (gpu->has_bus) {
    printf("%" PRId32, gpu->bus);
  } else {
    fputs("null", stdout);
  }
  print_key("discrete", 0);
  fputs(gpu->discrete ? "true" : "false", stdout);
}

/* Every field of release 1.0's struct. */
static void print_gpu_1_0(const kestrel_gpu* gpu) {
  print_index_and_address(gpu);
  print_hex("vendor", gpu->has_vendor, gpu->vendor, 4);
  print_hex("device", gpu->has_device, gpu->device, 4);
  print_hex("revision", gpu->has_revision, gpu->revision, 2);
  print_text("model", gpu->model);
}

#ifndef KESTREL_C_V1_HEADER
/* The index and the address, which are no facts of the table. */
static void print_gpu(const kestrel_gpu* gpu) {
  print_key("index", 1);
  if (gpu->has_index) {
    printf("\"GFX%" PRId32 "\"", gpu->index);
  } else {
    fputs("null", stdout);
  }
  print_text("address", gpu->address);
}

/* Fails unless the struct's field holds the text its fact has by name. */
static void same_text(const kestrel_gpu_list* list, size_t position, const char* name,
                      const char* field) {
  const char* text = kestrel_gpu_fact(list, position, name);
  if ((text == NULL) != (field == NULL) || (text != NULL && strcmp(text, field) != 0)) {
    fprintf(stderr, "print_report: field %s is not its fact by name\n", name);
    exit(1);
  }
}

static void same_number(const kestrel_gpu_list* list, size_t position, const char* name, bool known,
                        const char* format, uint64_t value) {
  char text[32];
  snprintf(text, sizeof text, format, value);
  same_text(list, position, name, known ? text : NULL);
}

/* Every field of release 1.1's struct is its fact reached by name. */
static void check_fields(const kestrel_gpu_list* list, size_t position) {
  const kestrel_gpu* gpu = kestrel_gpu_at(list, position);
  char bus[16];
  snprintf(bus, sizeof bus, "%" PRId32, gpu->bus);
  same_text(list, position, "bus", gpu->has_bus ? bus : NULL);
  same_number(list, position, "vendor", gpu->has_vendor, "%04" PRIx64, gpu->vendor);
  same_number(list, position, "device", gpu->has_device, "%04" PRIx64, gpu->device);
  same_number(list, position, "revision", gpu->has_revision, "%02" PRIx64, gpu->revision);
  same_text(list, position, "model", gpu->model);
  same_text(list, position, "power_state", gpu->power_state);
  same_text(list, position, "runtime_status", gpu->runtime_status);
  same_text(list, position, "driver", gpu->driver);
  same_text(list, position, "rom_version", gpu->rom_version);
  same_text(list, position, "rom_part_number", gpu->rom_part_number);
  same_text(list, position, "rom_build", gpu->rom_build);
  same_text(list, position, "unique_id", gpu->unique_id);
  same_text(list, position, "product_name", gpu->product_name);
  same_text(list, position, "product_number", gpu->product_number);
  same_text(list, position, "serial_number", gpu->serial_number);
  same_number(list, position, "vram_total", gpu->has_vram_total, "%" PRIu64, gpu->vram_total);
}
#endif

#ifndef KESTREL_C_V1_HEADER
/* A map fact's "component=version" lines as a JSON object. */
static void print_map(char* lines) {
  putchar('{');
  int first = 1;
  for (char* line = strtok(lines, "\n"); line != NULL; line = strtok(NULL, "\n")) {
    char* equals = strchr(line, '=');
    if (equals == NULL) continue;
    *equals = '\0';
    print_key(line, first);
    print_string(equals + 1);
    first = 0;
  }
  putchar('}');
}

/* Every fact by name, by its kind, as `kestrel gpus --json` shows it: with
 * whether it is discrete after the bus number. */
static void print_named_facts(const kestrel_gpu_list* list, size_t position) {
  kestrel_fact_kind kind = KESTREL_FACT_TEXT;
  const char* name = NULL;
  for (size_t at = 0; (name = kestrel_gpu_fact_name(at, &kind)) != NULL; ++at) {
    const char* text = kestrel_gpu_fact(list, position, name);
    print_key(name, 0);
    if (text == NULL) {
      fputs("null", stdout);
    } else if (kind == KESTREL_FACT_NUMBER) {
      fputs(text, stdout);
    } else if (kind == KESTREL_FACT_FLAG) {
      fputs(strcmp(text, "1") == 0 ? "true" : "false", stdout);
    } else if (kind == KESTREL_FACT_MAP) {
      char* copy = malloc(strlen(text) + 1);
      if (copy == NULL) exit(1);
      strcpy(copy, text);
      print_map(copy);
      free(copy);
    } else {
      print_string(text);
    }
    if (strcmp(name, "bus") == 0) {
      print_key("discrete", 0);
      fputs(kestrel_gpu_at(list, position)->discrete ? "true" : "false", stdout);
    }
  }
}

/* Whether it is awake, and the facts that could not be read, with the
 * errno's name, as `kestrel gpus --json` shows them. */
static void print_facts_of_1_2(const kestrel_gpu_list* list, size_t position) {
  check_fields(list, position);
  print_named_facts(list, position);
  const int awake = kestrel_gpu_awake(list, position);
  print_key("awake", 0);
  fputs(awake < 0 ? "null" : awake ? "true" : "false", stdout);
  print_key("unavailable", 0);
  putchar('{');
  for (size_t at = 0; at < kestrel_gpu_unavailable_count(list, position); ++at) {
    int error = 0;
    const char* fact = kestrel_gpu_unavailable(list, position, at, &error, NULL);
    print_key(fact, at == 0);
    printf("\"%s\"", strerrorname_np(error));
  }
  putchar('}');
}
#endif

static int print_gpus(void (*print)(const kestrel_gpu*)) {
  kestrel_gpu_list* list = NULL;
  const kestrel_status status = kestrel_gpus(&list);
  if (status != KESTREL_OK) {
    fprintf(stderr, "print_report: status %d\n", (int)status);
    return 1;
  }
  putchar('[');
  for (size_t i = 0; i < kestrel_gpu_count(list); ++i) {
    if (i > 0) fputs(", ", stdout);
    putchar('{');
    print(kestrel_gpu_at(list, i));
#ifndef KESTREL_C_V1_HEADER
    if (print == print_gpu) print_facts_of_1_2(list, i);
#endif
    putchar('}');
  }
  puts("]");
  kestrel_gpu_list_free(list);
  return 0;
}

static int print_report(kestrel_status (*make)(kestrel_report**)) {
  kestrel_report* report = NULL;
  const kestrel_status status = make(&report);
  if (status != KESTREL_OK) {
    fprintf(stderr, "print_report: status %d\n", (int)status);
    return 1;
  }
  putchar('{');
  for (size_t i = 0; i < kestrel_report_count(report); ++i) {
    print_key(kestrel_report_key(report, i), i == 0);
    print_string(kestrel_report_value(report, i));
  }
  puts("}");
  kestrel_report_free(report);
  return 0;
}

/* After kestrel_config_type or kestrel_ssid with errno set to 0 before:
 * they set it when a read failed and leave it alone otherwise. */
static bool number_failed(const char* call) {
  if (errno == 0) return false;
  fprintf(stderr, "print_report: %s: %s\n", call, strerror(errno));
  return true;
}

static int print_board(void) {
  char* id = NULL;
  const kestrel_status status = kestrel_board_id(&id);
  if (status != KESTREL_OK) {
    fprintf(stderr, "print_report: status %d\n", (int)status);
    return 1;
  }
  errno = 0;
  const int32_t type = kestrel_config_type(false);
  if (number_failed("kestrel_config_type")) {
    kestrel_free(id);
    return 1;
  }
  /* Each field once more under its name until 1.2, as the program keeps it. */
  const char* const keys[][2] = {{"board_id", "config_type"}, {"board-id", "config-type"}};
  putchar('{');
  for (size_t names = 0; names < 2; ++names) {
    print_key(keys[names][0], names == 0);
    if (id == NULL) {
      fputs("null", stdout);
    } else {
      print_string(id);
    }
    print_key(keys[names][1], 0);
    printf("%" PRId32, type);
  }
  puts("}");
  kestrel_free(id);
  return 0;
}

static int print_ssid(void) {
  errno = 0;
  const int32_t ssid = kestrel_ssid();
  if (number_failed("kestrel_ssid")) return 1;
  printf("{\"asic_subsystem_id\": %" PRId32 ", \"ssid\": %" PRId32 "}\n", ssid, ssid);
  return 0;
}

int main(int argc, char** argv) {
  const char* mode = argc == 2 ? argv[1] : "";
  if (strcmp(mode, "static") == 0) return print_report(kestrel_static_report);
  if (strcmp(mode, "firmware") == 0) return print_report(kestrel_firmware_list);
  if (strcmp(mode, "board") == 0) return print_board();
  if (strcmp(mode, "ssid") == 0) return print_ssid();
  if (strcmp(mode, "gpus-1.0") == 0) return print_gpus(print_gpu_1_0);
#ifndef KESTREL_C_V1_HEADER
  if (strcmp(mode, "gpus") == 0) {
    /* The fields after `model` exist only in a library whose struct reaches them. */
    if (kestrel_gpu_struct_size() < sizeof(kestrel_gpu)) {
      fputs("print_report: the loaded library's GPU struct is older than this header\n", stderr);
      return 1;
    }
    return print_gpus(print_gpu);
  }
#endif
  fputs("usage: print_report static|firmware|board|ssid|gpus|gpus-1.0\n", stderr);
  return 2;
}
