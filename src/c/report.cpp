// SPDX-License-Identifier: MIT
// The reports as opaque C results, which the caller reads by position or by
// key without a visitor.

#include <kestrel/c.h>
#include <kestrel/kestrel.h>

#include <functional>
#include <memory>
#include <utility>

#include "c/guard.h"
#include "common/owners.h"
#include "listing/update_log_report.h"

// The report's dictionary itself, taken over rather than copied: nothing is
// made once the report has run, so a dynamic report that deleted the
// update's variables always hands its log over.
struct kestrel_report {
  kestrel::HeldDictionary dictionary;
};

namespace {

using kestrel::c::Answer;
using Made = std::unique_ptr<kestrel_report>;

// The report of the dictionary that `run` answers: a null dictionary is
// memory that ran out, a failed one a machine that could not be read whole.
kestrel_status Report(kestrel_report** out, StatisticsDictionary (*run)()) noexcept {
  return Answer(out, [&](Made& made) {
    made = std::make_unique<kestrel_report>();
    made->dictionary.reset(run());
    if (made->dictionary == nullptr) return KESTREL_ERROR_NO_MEMORY;
    if (StatisticsDictionaryFailed(made->dictionary.get())) return KESTREL_ERROR_UNREADABLE;
    return KESTREL_OK;
  });
}

// The key and value at `position`, in the dictionary's key order; null past
// the end. The visitor is handed over by reference, which makes nothing.
std::pair<const char*, const char*> At(const kestrel_report* report, size_t position) {
  std::pair<const char*, const char*> found{nullptr, nullptr};
  if (report == nullptr) return found;
  size_t at = 0;
  auto visit = [&](const char* key, const char* value) {
    if (at++ == position) found = {key, value};
  };
  StatisticsDictionaryVisit(report->dictionary.get(), std::ref(visit));
  return found;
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
  return Report(report, kestrel::listing::UpdateLogReport);
}

size_t kestrel_report_count(const kestrel_report* report) noexcept {
  return report == nullptr ? 0 : StatisticsDictionaryGetCount(report->dictionary.get());
}

const char* kestrel_report_key(const kestrel_report* report, size_t position) noexcept {
  return At(report, position).first;
}

const char* kestrel_report_value(const kestrel_report* report, size_t position) noexcept {
  return At(report, position).second;
}

const char* kestrel_report_get(const kestrel_report* report, const char* key) noexcept {
  if (report == nullptr || key == nullptr) return nullptr;
  return StatisticsDictionaryGetValue(report->dictionary.get(), key);
}

void kestrel_report_free(kestrel_report* report) noexcept { delete report; }

}  // extern "C"
