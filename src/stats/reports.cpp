// SPDX-License-Identifier: MIT
// The static and firmware-list reports: the collection run with their
// collectors and no closing work.

#include <kestrel/kestrel.h>

#include "stats/collection_run.h"

namespace {

void StaticCollectors(GPURosterGPU gpu, StatisticsDictionary dictionary, ConfigType) {
  get_gpu_DevID(gpu, dictionary);
  get_gpu_RevID(gpu, dictionary);
  get_gpu_model(gpu, dictionary);
}

void FirmwareListCollectors(GPURosterGPU gpu, StatisticsDictionary dictionary, ConfigType type) {
  if (type == 2) {
    get_gpu_EFIATYROM(gpu, dictionary);
  } else {
    get_gpu_EFIVersionROMB(gpu, dictionary);
  }
}

}  // namespace

StatisticsDictionary gpustatistics_get_static_statistics() {
  return kestrel::RunCollection({StaticCollectors, nullptr});
}

StatisticsDictionary getGPUFirmwareList() {
  return kestrel::RunCollection({FirmwareListCollectors, nullptr});
}

StatisticsDictionary getGPUFirmwareListFrom(GPURosterRef roster) {
  return kestrel::RunCollection({FirmwareListCollectors, nullptr}, roster);
}
