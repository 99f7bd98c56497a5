// SPDX-License-Identifier: MIT
#ifndef KESTREL_TESTS_SCRIPTED_BACKEND_H
#define KESTREL_TESTS_SCRIPTED_BACKEND_H

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.h"

namespace kestrel::testing {

// A property as the scripted platform offers it.
struct ScriptedValue {
  enum class Kind { kData, kNumber, kOther } kind = Kind::kData;
  std::string bytes;
  std::int64_t number = 0;

  static ScriptedValue Data(std::string bytes) { return {Kind::kData, std::move(bytes), 0}; }
  static ScriptedValue Text(const std::string& text) { return Data(text + '\0'); }
  static ScriptedValue Number(std::int64_t n) { return {Kind::kNumber, {}, n}; }
  static ScriptedValue Other() { return {Kind::kOther, {}, 0}; }
};

struct ScriptedGPU {
  bool discrete = true;
  // Why it is not discrete, when it is not; for a virtual function, its
  // physical function's address.
  DiscreteReason reason = DiscreteReason::kBusZero;
  std::string physicalFunction;
  bool hasService = true;
  std::string address;  // what GPURosterGPUGetAddress answers
  std::map<std::string, ScriptedValue> properties;

  // A discrete GPU on `bus` with nothing else.
  static ScriptedGPU OnBus(std::int64_t bus) {
    ScriptedGPU gpu;
    gpu.properties["pci-bus-number"] = ScriptedValue::Number(bus);
    return gpu;
  }
};

// In-memory platform for the tests. Installs itself on construction and
// restores the sysfs backend on destruction. Every platform call is recorded
// in `calls`, as "<operation> <subject>", where the subject is "gpuN" (N its
// position in `gpus`), "gpuN <property>" for values, "root" for the registry
// root entry, "board-id" for its value, or "none" for a null connection.
class ScriptedBackend final : public platform::Backend {
 public:
  ScriptedBackend();
  ~ScriptedBackend() override;
  ScriptedBackend(const ScriptedBackend&) = delete;
  ScriptedBackend& operator=(const ScriptedBackend&) = delete;

  // The machine. Tests may change it between calls, or between the two
  // passes of one run through `beforeEachPass` (called with 0, 1, ...).
  std::vector<ScriptedGPU> gpus;
  bool openFails = false;
  // The connection, or the registry root, says that a read in it failed
  // (asking is not recorded in `calls`).
  bool readFails = false;
  bool registryReadFails = false;
  bool hasRegistryRoot = true;
  std::optional<ScriptedValue> boardId;
  std::function<void(int pass)> beforeEachPass;

  std::vector<std::string> calls;

  // The calls whose operation is `operation` (prefix match on the text).
  std::vector<std::string> CallsOf(const std::string& operation) const;
  // References handed out and not yet given up.
  int LiveRegistryObjects() const;
  // Values handed out and not yet released, the board identifier's excepted.
  int LiveValues() const;
  // Board identifier values handed out and not yet released.
  int LiveBoardIdValues() const;
  void ClearCalls() { calls.clear(); }

  // Backend.
  GPURosterRef Open() override;
  bool WaitForPublish(GPURosterRef roster, std::int32_t timeoutMs) override;
  void ForEachGPU(GPURosterRef roster, const GPURosterCallback& callback) override;
  bool Failed(GPURosterRef roster) override;
  bool IsDiscrete(GPURosterGPU gpu) override;
  DiscreteReason Reason(GPURosterGPU gpu, std::string* physicalFunction) override;
  std::string Address(GPURosterGPU gpu) override;
  RegistryObjectRef CopyRegistryService(GPURosterGPU gpu, std::uint32_t options) override;
  PropertyValue CopyProperty(GPURosterGPU gpu, std::uint32_t options, const char* name) override;
  void Close(GPURosterRef roster) override;
  RegistryObjectRef EntryFromPath(RegistryConnection connection, const char* path) override;
  PropertyValue SearchProperty(RegistryObjectRef entry, const char* plane, const char* key,
                               std::uint32_t options) override;
  bool EntryFailed(RegistryObjectRef entry) override;
  void Release(RegistryObjectRef object) override;

  // Called by the value observer.
  void RecordValueCall(const char* operation, PropertyValue value);

 private:
  PropertyValue MakeValue(const ScriptedValue& scripted, std::string label);
  std::size_t IndexOf(GPURosterGPU gpu) const;

  int passes_ = 0;
  RegistryObjectRef nextRef_ = 1;
  std::map<RegistryObjectRef, std::string> liveObjects_;
  std::map<PropertyValue, std::string> liveValues_;
};

}  // namespace kestrel::testing

#endif
