// SPDX-License-Identifier: MIT
// The reports as opaque C results: a copy of the dictionary's entries, so the
// caller reads them by position without a visitor.

#include <kestrel/c.h>
#include <kestrel/kestrel.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "c/guard.h"

// Keeps a finished report as two parallel vectors that a C caller reads by position or by key.
// Each exported report function gives Report a function that makes a dictionary; Report checks the
// result, Copy takes its entries, and the dictionary is released before the call returns. The
// value at a position belongs to the key at the same position, so the two vectors must grow
// together. Texts handed out point into the report and last until kestrel_report_free.
struct kestrel_report {
  std::vector<std::string> keys;  // in the dictionary's key order
  std::vector<std::string> values;
};

namespace {

using kestrel::c::Answer;
using Made = std::unique_ptr<kestrel_report>;
using Dictionary =
    std::unique_ptr<StatisticsDictionaryObject, decltype(&StatisticsDictionaryRelease)>;

// The visited texts are copied into strings of the report's own, because Report releases the
// dictionary as soon as the copy is made.
std::unique_ptr<kestrel_report> Copy(StatisticsDictionary dictionary) {
  auto report = std::make_unique<kestrel_report>();
  StatisticsDictionaryVisit(dictionary, [&](const char* key, const char* value) {
    report->keys.emplace_back(key);
    report->values.emplace_back(value);
  });
  return report;
}

// The report of the dictionary that `run` answers: a null dictionary is
// memory that ran out, a failed one a machine that could not be read whole.
kestrel_status Report(kestrel_report** out, StatisticsDictionary (*run)()) noexcept {
  return Answer(out, [&](Made& made) {
    // Owned from here on, so each return below releases it; a null one is never passed to the
    // release function.
    const Dictionary dictionary(run(), &StatisticsDictionaryRelease);
    if (dictionary == nullptr) return KESTREL_ERROR_NO_MEMORY;
    // Tested before the copy: `made` stays empty on this path, so Answer leaves the caller's
    // pointer NULL instead of handing over part of a report.
    if (StatisticsDictionaryFailed(dictionary.get())) return KESTREL_ERROR_UNREADABLE;
    made = Copy(dictionary.get());
    return KESTREL_OK;
  });
}

// getRPR_logs fills a dictionary it is given, while Report wants a function that answers one. A
// null from the creation is passed on, and Report turns it into KESTREL_ERROR_NO_MEMORY.
StatisticsDictionary UpdateLog() {
  StatisticsDictionary dictionary = StatisticsDictionaryCreate();
  if (dictionary != nullptr) getRPR_logs(dictionary);
  return dictionary;
}

// The member pointer picks the keys or the values, so both lookups share one null and range check.
const char* At(const kestrel_report* report, const std::vector<std::string> kestrel_report::*texts,
               size_t position) {
  if (report == nullptr || position >= (report->*texts).size()) return nullptr;
  return (report->*texts)[position].c_str();
}

}  // namespace

extern "C" {

kestrel_status kestrel_static_report(kestrel_report** report) noexcept {
  return Report(report, gpustatistics_get_static_statistics);
}

kestrel_status kestrel_firmware_list(kestrel_report** report) noexcept {
  return Report(report, getGPUFirmwareList);
}

kestrel_status kestrel_dynamic_report(kestrel_report** report) noexcept {
  return Report(report, gpustatistics_get_dynamic_statistics);
}

kestrel_status kestrel_update_log(kestrel_report** report) noexcept {
  return Report(report, UpdateLog);
}

size_t kestrel_report_count(const kestrel_report* report) noexcept {
  return report == nullptr ? 0 : report->keys.size();
}

const char* kestrel_report_key(const kestrel_report* report, size_t position) noexcept {
  return At(report, &kestrel_report::keys, position);
}

const char* kestrel_report_value(const kestrel_report* report, size_t position) noexcept {
  return At(report, &kestrel_report::values, position);
}

const char* kestrel_report_get(const kestrel_report* report, const char* key) noexcept {
  if (report == nullptr || key == nullptr) return nullptr;
  // Compares contents from the front, so it does not depend on how the keys are sorted.
  const auto found = std::find(report->keys.begin(), report->keys.end(), key);
  if (found == report->keys.end()) return nullptr;
  // The key's offset is the value's position: a match on the third key answers values[2].
  return report->values[static_cast<size_t>(found - report->keys.begin())].c_str();
}

void kestrel_report_free(kestrel_report* report) noexcept { delete report; }

}  // extern "C"
