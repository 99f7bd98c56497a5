// SPDX-License-Identifier: MIT
// Loads libkestrel the way an outside program does: dlopen() by path and every
// exported function looked up by its mangled name, with neither library linked
// in (the headers only give the types). Reads the platform's dictionary API from
// the libkestrel-platform that libkestrel itself brought in, so both come from
// the same folder. Checks that every lookup succeeds, that the reports on the
// machine under KESTREL_FSROOT have entries, and that everything is released.
//
// Usage: dlopen_consumer PATH/TO/libkestrel.so      exit status 0 when all is well

#include <dlfcn.h>
#include <kestrel/kestrel.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

int failures = 0;

void Check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "FAILED: %s\n", what.c_str());
    ++failures;
  }
}

// Looks symbols up in one loaded library; a missing one counts as a failure.
class Symbols {
 public:
  explicit Symbols(void* handle) : handle_(handle) {}

  template <typename Function>
  Function* Get(const char* mangled) const {
    void* address = dlsym(handle_, mangled);
    Check(address != nullptr, std::string("dlsym ") + mangled);
    return reinterpret_cast<Function*>(address);
  }

 private:
  void* handle_;
};

using Collector = decltype(get_gpu_DevID);

// Every function libkestrel exports, under the symbol a loader asks for.
struct Kestrel {
  explicit Kestrel(const Symbols& s)
      : static_report(s.Get<decltype(gpustatistics_get_static_statistics)>(
            "_Z35gpustatistics_get_static_statisticsv")),
        firmware_list(s.Get<decltype(getGPUFirmwareList)>("_Z18getGPUFirmwareListv")),
        dynamic_report(s.Get<decltype(gpustatistics_get_dynamic_statistics)>(
            "_Z36gpustatistics_get_dynamic_statisticsv")),
        ssid(s.Get<decltype(get_SSID)>("_Z8get_SSIDv")),
        valid_config(s.Get<decltype(ValidConfig)>("_Z11ValidConfigi")),
        board_id(s.Get<decltype(GetBoardId)>("_Z10GetBoardIdv")),
        collectors{
            s.Get<Collector>("_Z13get_gpu_DevIDP18GPURosterGPUObjectP26StatisticsDictionaryObject"),
            s.Get<Collector>("_Z13get_gpu_RevIDP18GPURosterGPUObjectP26StatisticsDictionaryObject"),
            s.Get<Collector>("_Z13get_gpu_modelP18GPURosterGPUObjectP26StatisticsDictionaryObject"),
            s.Get<Collector>(
                "_Z19get_gpu_EFIVersionBP18GPURosterGPUObjectP26StatisticsDictionaryObject"),
            s.Get<Collector>(
                "_Z22get_gpu_EFIVersionROMBP18GPURosterGPUObjectP26StatisticsDictionaryObject"),
            s.Get<Collector>(
                "_Z23get_gpu_EFIVersionROMBLP18GPURosterGPUObjectP26StatisticsDictionaryObject"),
            s.Get<Collector>(
                "_Z20get_gpu_EFIVersionFWP18GPURosterGPUObjectP26StatisticsDictionaryObject"),
            s.Get<Collector>(
                "_Z17get_gpu_EFIATYROMP18GPURosterGPUObjectP26StatisticsDictionaryObject"),
        },
        rpr_logs(s.Get<decltype(getRPR_logs)>("_Z11getRPR_logsP26StatisticsDictionaryObject")),
        // Looked up but not called: they change firmware variables.
        nvram_delete_(s.Get<decltype(nvram_delete)>("_Z12nvram_deletev")),
        nvram_setstring_(s.Get<decltype(nvram_setstring)>(
            "_Z15nvram_setstringNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE")),
        nvram_setfromto_(s.Get<decltype(nvram_setfromto)>("_Z15nvram_setfromtoii")) {}

  decltype(gpustatistics_get_static_statistics)* static_report;
  decltype(getGPUFirmwareList)* firmware_list;
  decltype(gpustatistics_get_dynamic_statistics)* dynamic_report;
  decltype(get_SSID)* ssid;
  decltype(ValidConfig)* valid_config;
  decltype(GetBoardId)* board_id;
  std::vector<Collector*> collectors;
  decltype(getRPR_logs)* rpr_logs;
  decltype(nvram_delete)* nvram_delete_;
  decltype(nvram_setstring)* nvram_setstring_;
  decltype(nvram_setfromto)* nvram_setfromto_;
};

// The part of libkestrel-platform a caller needs to read, make and free
// dictionaries and to get GPU handles for the collectors.
struct Platform {
  explicit Platform(const Symbols& s)
      : create(s.Get<decltype(StatisticsDictionaryCreate)>("_Z26StatisticsDictionaryCreatev")),
        count(s.Get<decltype(StatisticsDictionaryGetCount)>(
            "_Z28StatisticsDictionaryGetCountP26StatisticsDictionaryObject")),
        visit(s.Get<decltype(StatisticsDictionaryVisit)>(
            "_Z25StatisticsDictionaryVisitP26StatisticsDictionaryObjectRKSt8functionIFvPKcS3_EE")),
        release(s.Get<decltype(StatisticsDictionaryRelease)>(
            "_Z27StatisticsDictionaryReleaseP26StatisticsDictionaryObject")),
        roster_open(s.Get<decltype(GPURosterOpen)>("_Z13GPURosterOpenv")),
        roster_for_each(s.Get<decltype(GPURosterForEachGPU)>(
            "_Z19GPURosterForEachGPUP15GPURosterObjectRKSt8functionIFvP18GPURosterGPUObjectEE")),
        is_discrete(s.Get<decltype(GPURosterGPUIsDiscrete)>(
            "_Z22GPURosterGPUIsDiscreteP18GPURosterGPUObject")),
        roster_close(s.Get<decltype(GPURosterClose)>("_Z14GPURosterCloseP15GPURosterObject")) {}

  decltype(StatisticsDictionaryCreate)* create;
  decltype(StatisticsDictionaryGetCount)* count;
  decltype(StatisticsDictionaryVisit)* visit;
  decltype(StatisticsDictionaryRelease)* release;
  decltype(GPURosterOpen)* roster_open;
  decltype(GPURosterForEachGPU)* roster_for_each;
  decltype(GPURosterGPUIsDiscrete)* is_discrete;
  decltype(GPURosterClose)* roster_close;
};

// Reads every entry of `report`, prints it, checks it has at least one entry
// (and `required_key`, when given), then frees it.
void ReadAndRelease(const Platform& platform, const char* name, StatisticsDictionary report,
                    const char* required_key = nullptr) {
  Check(report != nullptr, std::string(name) + ": a dictionary");
  std::set<std::string> keys;
  platform.visit(report, [&](const char* key, const char* value) {
    Check(key != nullptr && value != nullptr, std::string(name) + ": key and value text");
    if (key == nullptr || value == nullptr) return;
    std::printf("%s\t%s\t%s\n", name, key, value);
    keys.insert(key);
  });
  Check(!keys.empty(), std::string(name) + ": has entries");
  Check(keys.size() == platform.count(report), std::string(name) + ": visit sees every entry");
  if (required_key != nullptr) {
    Check(keys.count(required_key) == 1, std::string(name) + ": has " + required_key);
  }
  platform.release(report);
}

// Calls every collector directly for each discrete GPU, as a caller that
// gets its own GPU handles from the platform does.
void CollectDirectly(const Kestrel& kestrel, const Platform& platform) {
  GPURosterRef roster = platform.roster_open();
  Check(roster != nullptr, "GPURosterOpen");
  int discrete = 0;
  platform.roster_for_each(roster, [&](GPURosterGPU gpu) {
    if (!platform.is_discrete(gpu)) return;
    ++discrete;
    StatisticsDictionary dictionary = platform.create();
    for (Collector* collector : kestrel.collectors) {
      if (collector != nullptr) collector(gpu, dictionary);
    }
    ReadAndRelease(platform, "collectors", dictionary);
  });
  platform.roster_close(roster);
  Check(discrete > 0, "the machine has discrete GPUs");
}

// Calls every read-only function; answers GetBoardId's text.
const char* CallEverything(const Kestrel& kestrel, const Platform& platform) {
  const ConfigType type = kestrel.valid_config(0);
  std::printf("ValidConfig(0)\t%d\n", type);
  Check(type >= 1 && type <= 3, "ValidConfig(0) knows the board");
  const char* board = kestrel.board_id();
  Check(board != nullptr && *board != '\0', "GetBoardId");
  if (board != nullptr) std::printf("GetBoardId\t%s\n", board);

  ReadAndRelease(platform, "static", kestrel.static_report());
  ReadAndRelease(platform, "firmware", kestrel.firmware_list());
  ReadAndRelease(platform, "dynamic", kestrel.dynamic_report(), "GFX_RPR-log");
  StatisticsDictionary log = platform.create();
  kestrel.rpr_logs(log);
  ReadAndRelease(platform, "getRPR_logs", log, "GFX_RPR-log");
  CollectDirectly(kestrel, platform);

  const std::int32_t ssid = kestrel.ssid();
  std::printf("get_SSID\t%d\n", ssid);
  Check(ssid != 0, "get_SSID");
  return board;
}

// The folder of a file, symbolic links resolved.
std::string RealFolder(const char* file) {
  char resolved[PATH_MAX];
  if (realpath(file, resolved) == nullptr) return "";
  std::string path = resolved;
  return path.substr(0, path.rfind('/'));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PATH/TO/libkestrel.so\n", argv[0]);
    return 2;
  }
  void* kestrel_handle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (kestrel_handle == nullptr) {
    std::fprintf(stderr, "dlopen %s: %s\n", argv[1], dlerror());
    return 1;
  }
  // The copy libkestrel loaded as its dependency, found by its SONAME.
  void* platform_handle = dlopen("libkestrel-platform.so.1", RTLD_NOW | RTLD_NOLOAD);
  Check(platform_handle != nullptr, "libkestrel-platform.so.1 is loaded with libkestrel");
  if (platform_handle == nullptr) return 1;

  const Kestrel kestrel{Symbols(kestrel_handle)};
  const Platform platform{Symbols(platform_handle)};
  Dl_info info{};
  Check(platform.visit != nullptr && dladdr(reinterpret_cast<void*>(platform.visit), &info) != 0 &&
            RealFolder(info.dli_fname) == RealFolder(argv[1]),
        "libkestrel-platform comes from the folder of libkestrel");
  const char* board = failures == 0 ? CallEverything(kestrel, platform) : nullptr;
  const std::string board_copy = board != nullptr ? board : "";

  Check(dlclose(platform_handle) == 0, "dlclose libkestrel-platform");
  Check(dlclose(kestrel_handle) == 0, "dlclose libkestrel");
  // Valid for the rest of the process, as GetBoardId promises.
  Check(board == nullptr || board_copy == board, "GetBoardId's text after dlclose");
  if (failures == 0) std::printf("every export resolved; every report read and released\n");
  return failures == 0 ? 0 : 1;
}
