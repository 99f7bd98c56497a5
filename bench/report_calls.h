// SPDX-License-Identifier: MIT
#ifndef KESTREL_BENCH_REPORT_CALLS_H
#define KESTREL_BENCH_REPORT_CALLS_H

#include <kestrel/kestrel.h>

#include <string_view>

namespace kestrel::bench {

// The reports the bench measures, each called and released as a caller would.
struct ReportCall {
  std::string_view name;
  void (*run)();
};

inline constexpr ReportCall kReportCalls[] = {
    {"static", [] { StatisticsDictionaryRelease(gpustatistics_get_static_statistics()); }},
    {"firmware", [] { StatisticsDictionaryRelease(getGPUFirmwareList()); }},
    {"ssid", [] { static_cast<void>(get_SSID()); }},
};

}  // namespace kestrel::bench

#endif
