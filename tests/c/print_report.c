// SPDX-License-Identifier: MIT
/* Prints a report of libkestrel-c as one JSON object, exactly as
 * `kestrel static --json` (or `kestrel firmware --json`) prints it, so the
 * two outputs can be compared byte for byte.
 *
 * Usage: print_report static|firmware */

#include <kestrel/c.h>
#include <stdio.h>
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

int main(int argc, char** argv) {
  kestrel_status (*make)(kestrel_report**) = NULL;
  if (argc == 2 && strcmp(argv[1], "static") == 0) make = kestrel_static_report;
  if (argc == 2 && strcmp(argv[1], "firmware") == 0) make = kestrel_firmware_list;
  if (make == NULL) {
    fputs("usage: print_report static|firmware\n", stderr);
    return 2;
  }
  kestrel_report* report = NULL;
  const kestrel_status status = make(&report);
  if (status != KESTREL_OK) {
    fprintf(stderr, "print_report: status %d\n", (int)status);
    return 1;
  }
  putchar('{');
  for (size_t i = 0; i < kestrel_report_count(report); ++i) {
    if (i > 0) fputs(", ", stdout);
    print_string(kestrel_report_key(report, i));
    fputs(": ", stdout);
    print_string(kestrel_report_value(report, i));
  }
  puts("}");
  kestrel_report_free(report);
  return 0;
}
