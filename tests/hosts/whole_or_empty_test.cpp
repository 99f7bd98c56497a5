// SPDX-License-Identifier: MIT
// Hosts that let a call read only part of the machine: too few file
// descriptors, or one allocation of the call failing, or every one from some
// point on. Whatever the host allows, a report, the listing, the board and
// the subsystem id through the C interface are the whole answer or an error,
// never one with GPUs missing, renumbered or under another's index, nor a
// board or number read short; the dynamic report never deletes the update's
// variables without handing their log over; and the update log is never
// answered empty for memory that ran out.
// Built on the shared libraries, as callers load them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <kestrel/c.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "failing_allocator.h"
#include "fake_nvram.h"
#include "fixture_tree.h"

namespace kestrel::testing {
namespace {

using Entries = std::map<std::string, std::string>;

struct Answer {
  kestrel_status status;
  Entries entries;
  long allocations;  // made by the call
};

// Which allocations of a call fail: the `nth` (0: none), and with `onward`
// every one after it. Only the call's own: what the test makes of the answer
// allocates freely.
struct Failing {
  long nth = 0;
  bool onward = false;
};

Answer FromReport(kestrel_status (*make)(kestrel_report**), Failing failing) {
  kestrel_report* report = nullptr;
  FailAllocation(failing.nth, failing.onward);
  Answer answer{make(&report), {}, 0};
  answer.allocations = StopFailing();
  for (size_t i = 0; i < kestrel_report_count(report); ++i) {
    answer.entries[kestrel_report_key(report, i)] = kestrel_report_value(report, i);
  }
  kestrel_report_free(report);
  return answer;
}

// The listing as entries: "<position>" to "<index> <address> <device>".
Answer FromListing(Failing failing) {
  kestrel_gpu_list* list = nullptr;
  FailAllocation(failing.nth, failing.onward);
  Answer answer{kestrel_gpus(&list), {}, 0};
  answer.allocations = StopFailing();
  for (size_t i = 0; i < kestrel_gpu_count(list); ++i) {
    const kestrel_gpu* gpu = kestrel_gpu_at(list, i);
    answer.entries[std::to_string(i)] = (gpu->has_index ? std::to_string(gpu->index) : "-") + " " +
                                        gpu->address + " " +
                                        (gpu->has_device ? std::to_string(gpu->device) : "?");
  }
  kestrel_gpu_list_free(list);
  return answer;
}

// The board identifier as the one entry "board-id" ("-" for none).
Answer FromBoardId(Failing failing) {
  char* id = nullptr;
  FailAllocation(failing.nth, failing.onward);
  Answer answer{kestrel_board_id(&id), {}, 0};
  answer.allocations = StopFailing();
  if (answer.status == KESTREL_OK || id != nullptr) answer.entries["board-id"] = id ? id : "-";
  kestrel_free(id);
  return answer;
}

// A number whose call answers it with a status; the number is the one
// entry `key` when answered.
Answer FromNumber(const char* key, const std::function<kestrel_status(int32_t*)>& call,
                  Failing failing) {
  FailAllocation(failing.nth, failing.onward);
  int32_t number = -1;
  Answer answer{call(&number), {}, 0};
  answer.allocations = StopFailing();
  if (answer.status == KESTREL_OK) {
    answer.entries[key] = std::to_string(number);
  } else {
    EXPECT_EQ(number, 0) << key << ": a number answered on an error";
  }
  return answer;
}

struct Call {
  const char* name;
  std::function<Answer(Failing failing)> run;
};

// The calls that read the machine.
const Call kCalls[] = {
    {"static", [](Failing failing) { return FromReport(kestrel_static_report, failing); }},
    {"firmware", [](Failing failing) { return FromReport(kestrel_firmware_list, failing); }},
    {"dynamic", [](Failing failing) { return FromReport(kestrel_dynamic_report, failing); }},
    {"gpus", FromListing},
    {"board_id", FromBoardId},
    {"config_type",
     [](Failing failing) {
       return FromNumber(
           "config-type", [](int32_t* type) { return kestrel_read_config_type(false, type); },
           failing);
     }},
    {"ssid", [](Failing failing) { return FromNumber("ssid", kestrel_read_ssid, failing); }},
    {"asic_subsystem_id",
     [](Failing failing) { return FromNumber("ssid", kestrel_read_asic_subsystem_id, failing); }},
};
// Reads no file: where descriptors run short its commands do not start, and
// it answers what they printed, as it must.
const Call kUpdateLog{"log",
                      [](Failing failing) { return FromReport(kestrel_update_log, failing); }};

constexpr const char* kLogKey = "GFX_RPR-log";
constexpr const char* kType1Board = "Kor-3F1C08A2B7D45E90";

// What a machine must answer, and the variables a dynamic report may delete
// only once it has logged them.
class WholeOrEmpty : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "ten-gpus") {
      LayTenGpus();
    } else {
      const std::string sample =
          std::string(KESTREL_SOURCE_DIR) + "/examples/machines/type1-two-gpus";
      setenv("KESTREL_FSROOT", sample.c_str(), 1);
    }
    for (const Call& call : AllCalls()) {
      SetVariables();
      whole_[call.name] = call.run({});
      ASSERT_EQ(whole_[call.name].status, KESTREL_OK) << call.name;
      ASSERT_FALSE(whole_[call.name].entries.empty()) << call.name;
    }
  }

  void TearDown() override {
    if (!tree_) unsetenv("KESTREL_FSROOT");
  }

  // Ten discrete GPUs whose buses do not follow their addresses, so that an
  // index given by position rather than by bus shows.
  void LayTenGpus() {
    tree_.emplace();
    tree_->SetDmiBoardName(kType1Board);
    std::string ids = "7a11  Vendor\n";
    PciAttributes integrated;
    integrated.device = 0x0100;
    tree_->AddPciDevice("0000:00:02.0", integrated);
    const int buses[] = {7, 3, 9, 1, 5, 8, 2, 6, 4, 10};
    for (int i = 0; i < 10; ++i) {
      char address[16];
      std::snprintf(address, sizeof address, "%04x:%02x:00.0", i % 3, buses[i]);
      PciAttributes gpu;
      gpu.device = static_cast<std::uint16_t>(0x3c00 + i);
      gpu.ofNode["ATY,EFIVersionROMB"] = "romb-" + std::to_string(i) + '\0';
      gpu.ofNode["ATY,Rom#"] = "rom-" + std::to_string(i) + '\0';
      gpu.ofNode["ATY,AsicSubSystemID"] = std::string("\x00\x00\x10", 3) + char('0' + i);
      tree_->AddPciDevice(address, gpu);
      char line[64];
      std::snprintf(line, sizeof line, "\t%04x  Invented Model %d\n", gpu.device, i);
      ids += line;
    }
    tree_->WritePciIds(ids);
  }

  void SetVariables() const {
    nvram_.Set("GPUROM", "Type1");
    nvram_.Set("PSFU_STATUS", "7");
  }
  bool VariablesKept() const {
    return nvram_.Get("GPUROM") == "Type1" && nvram_.Get("PSFU_STATUS") == "7";
  }

  static std::vector<Call> AllCalls() {
    std::vector<Call> calls(std::begin(kCalls), std::end(kCalls));
    calls.push_back(kUpdateLog);
    return calls;
  }

  // An answer under a host condition: the whole one, or an error with
  // nothing answered; in the dynamic report the GPUs' entries are the whole
  // report's (the log depends on the commands the host let run), and a
  // variable went only when the answer hands over the log that held it.
  void Check(const Call& call, const Answer& answer, const std::string& condition) {
    const std::string where = std::string(call.name) + " " + condition;
    Entries whole = whole_[call.name].entries;
    Entries got = answer.entries;
    if (answer.status != KESTREL_OK) {
      EXPECT_TRUE(answer.status == KESTREL_ERROR_UNREADABLE ||
                  answer.status == KESTREL_ERROR_NO_MEMORY)
          << where << ": status " << answer.status;
      EXPECT_TRUE(got.empty()) << where;
      ++failed_;
    } else if (std::string(call.name) == "dynamic") {
      const std::string log = got.count(kLogKey) ? got[kLogKey] : "";
      whole.erase(kLogKey);
      got.erase(kLogKey);
      EXPECT_EQ(got, whole) << where;
      if (!VariablesKept()) {
        EXPECT_EQ(log.rfind("Type1 7 ", 0), 0u) << where << ": " << log;
      }
    } else {
      EXPECT_EQ(got, whole) << where;
    }
    if (answer.status != KESTREL_OK) {
      EXPECT_TRUE(VariablesKept()) << where << ": deleted, and the log not handed over";
    }
  }

  // Each call once for each of its allocations: failing it alone, or with
  // `onward` failing every one from it on.
  void WalkEveryAllocation(bool onward) {
    for (const Call& call : AllCalls()) {
      SetVariables();
      const long allocations = call.run({}).allocations;
      failed_ = 0;
      for (long nth = 1; nth <= allocations; ++nth) {
        SetVariables();
        const Answer answer = call.run({nth, onward});
        Check(call, answer,
              (onward ? "failing allocations from " : "failing allocation ") + std::to_string(nth));
      }
      EXPECT_GT(failed_, 0) << call.name;
    }
  }

  std::optional<FixtureTree> tree_;
  FakeNvram nvram_;
  std::map<std::string, Answer> whole_;
  int failed_ = 0;
};

// The soft limit on descriptors for the length of one call.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t limit) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = limit;
    setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;

 private:
  rlimit saved_{};
};

rlim_t LowestFreeDescriptor() {
  const int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
  close(probe);
  return static_cast<rlim_t>(probe);
}

TEST_P(WholeOrEmpty, UnderEveryDescriptorLimit) {
  const rlim_t lowest = LowestFreeDescriptor();
  for (const Call& call : kCalls) {
    failed_ = 0;
    for (rlim_t limit = lowest; limit < lowest + 40; ++limit) {
      SetVariables();
      Answer answer;
      {
        const DescriptorLimit limited(limit);
        answer = call.run({});
      }
      Check(call, answer, "at " + std::to_string(limit - lowest) + " spare descriptors");
    }
    EXPECT_GT(failed_, 0) << call.name << ": no limit was low enough to fail";
  }
}

TEST_P(WholeOrEmpty, WhicheverAllocationFails) { WalkEveryAllocation(false); }

TEST_P(WholeOrEmpty, AllocationsFailingFromAnyPointOn) { WalkEveryAllocation(true); }

INSTANTIATE_TEST_SUITE_P(Machines, WholeOrEmpty, ::testing::Values("two-gpu-sample", "ten-gpus"),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
}  // namespace kestrel::testing
