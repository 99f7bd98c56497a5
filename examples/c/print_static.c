/* SPDX-License-Identifier: MIT */
/* Prints the static report through the C interface, one "key<TAB>value" line
 * per entry, as `kestrel static` does:
 *   cc -std=c11 print_static.c $(pkg-config --cflags --libs kestrel-c) -o print-static */
#include <kestrel/c.h>
#include <stdio.h>

int main(void) {
  kestrel_report* report = NULL;
  if (kestrel_static_report(&report) != KESTREL_OK) return 1;
  for (size_t i = 0; i < kestrel_report_count(report); ++i)
    printf("%s\t%s\n", kestrel_report_key(report, i), kestrel_report_value(report, i));
  kestrel_report_free(report);
  return 0;
}
