// SPDX-License-Identifier: MIT
#include "scripted_backend.h"

#include <memory>

#include "platform/values.h"

namespace kestrel::testing {
namespace {

// Plays the platform's GPU roster and registry from data a test sets, logging calls as text in the
// order they come. The constructor makes the object both the platform's backend and `current`;
// roster passes then hand out handles that carry an index into `gpus`, which later queries turn
// back into an entry. Values are created with one shared observer, which sends operations on them
// back through `current` into the same log. Two maps hold the objects and values handed out but
// not yet released. Only one backend may live at a time, since the destructor clears both pointers
// instead of restoring earlier ones.
ScriptedBackend* current = nullptr;

struct ScriptedRoster : GPURosterObject {};
struct ScriptedGPUHandle : GPURosterGPUObject {
  explicit ScriptedGPUHandle(std::size_t i) : index(i) {}
  std::size_t index;
};

// Lives for the whole process: the board identifier's value outlives any
// one scripted backend, and its later calls must find no dangling observer.
class Observer final : public platform::ValueObserver {
 public:
  void OnValueCall(const char* operation, PropertyValue value) override {
    if (current != nullptr) current->RecordValueCall(operation, value);
  }
};
Observer observer;

std::string GPUName(std::size_t index) { return "gpu" + std::to_string(index); }

}  // namespace

ScriptedBackend::ScriptedBackend() {
  current = this;
  platform::SetBackend(this);
}

ScriptedBackend::~ScriptedBackend() {
  platform::SetBackend(nullptr);
  current = nullptr;
}

// Matches by prefix, so an operation may be given with its first arguments;
// "GPURosterGPUIsDiscrete gpu1" also finds the calls for gpu10.
std::vector<std::string> ScriptedBackend::CallsOf(const std::string& operation) const {
  std::vector<std::string> out;
  for (const auto& call : calls) {
    if (call.rfind(operation, 0) == 0) out.push_back(call);
  }
  return out;
}

int ScriptedBackend::LiveRegistryObjects() const { return static_cast<int>(liveObjects_.size()); }

// Leaves out the board identifier, which may rightly outlive a backend and is counted by
// LiveBoardIdValues instead.
int ScriptedBackend::LiveValues() const {
  int n = 0;
  for (const auto& [value, label] : liveValues_) n += label == "board-id" ? 0 : 1;
  return n;
}

int ScriptedBackend::LiveBoardIdValues() const {
  int n = 0;
  for (const auto& [value, label] : liveValues_) n += label == "board-id" ? 1 : 0;
  return n;
}

void ScriptedBackend::RecordValueCall(const char* operation, PropertyValue value) {
  const auto found = liveValues_.find(value);
  if (found == liveValues_.end()) return;  // a value of an earlier backend
  // The label is copied into the log before the erase below destroys it.
  calls.push_back(std::string(operation) + " " + found->second);
  if (std::string(operation) == "PropertyValueRelease") liveValues_.erase(found);
}

PropertyValue ScriptedBackend::MakeValue(const ScriptedValue& scripted, std::string label) {
  PropertyValue value = nullptr;
  switch (scripted.kind) {
    case ScriptedValue::Kind::kData:
      value = platform::MakeDataValue(scripted.bytes, &observer);
      break;
    case ScriptedValue::Kind::kNumber:
      value = platform::MakeNumberValue(scripted.number, &observer);
      break;
    case ScriptedValue::Kind::kOther:
      value = platform::MakeOtherValue(&observer);
      break;
  }
  // Registered under its address, which is how RecordValueCall later recognises the value and
  // finds its label.
  liveValues_[value] = std::move(label);
  return value;
}

std::size_t ScriptedBackend::IndexOf(GPURosterGPU gpu) const {
  // The cast holds only for handles that ForEachGPU made.
  return static_cast<ScriptedGPUHandle*>(gpu)->index;
}

GPURosterRef ScriptedBackend::Open() {
  calls.push_back("GPURosterOpen");
  // Passes are counted per roster, so the hook sees 0 again on the first pass after a reopening.
  passes_ = 0;
  if (openFails) return nullptr;
  return new ScriptedRoster;
}

bool ScriptedBackend::WaitForPublish(GPURosterRef, std::int32_t timeoutMs) {
  calls.push_back("GPURosterWaitForPublish " + std::to_string(timeoutMs));
  return true;
}

void ScriptedBackend::ForEachGPU(GPURosterRef, const GPURosterCallback& callback) {
  calls.push_back("GPURosterForEachGPU");
  // Runs before the list is walked, so a test can change `gpus` between passes and have this pass
  // show the change.
  if (beforeEachPass) beforeEachPass(passes_);
  ++passes_;
  for (std::size_t i = 0; i < gpus.size(); ++i) {
    // The handle lives on the stack for one callback; a caller that keeps the pointer longer holds
    // a dangling one.
    ScriptedGPUHandle handle(i);
    callback(&handle);
  }
}

// Answers from the script without leaving a line in the log.
bool ScriptedBackend::Failed(GPURosterRef) { return readFails; }

bool ScriptedBackend::EntryFailed(RegistryObjectRef) { return registryReadFails; }

bool ScriptedBackend::IsDiscrete(GPURosterGPU gpu) {
  const auto i = IndexOf(gpu);
  calls.push_back("GPURosterGPUIsDiscrete " + GPUName(i));
  return gpus.at(i).discrete;
}

DiscreteReason ScriptedBackend::Reason(GPURosterGPU gpu, std::string* physicalFunction) {
  const auto i = IndexOf(gpu);
  calls.push_back("GPURosterGPUDiscreteReason " + GPUName(i));
  const ScriptedGPU& scripted = gpus.at(i);
  // For a discrete GPU the scripted reason is ignored and physicalFunction stays untouched.
  if (scripted.discrete) return DiscreteReason::kDiscrete;
  if (physicalFunction != nullptr) *physicalFunction = scripted.physicalFunction;
  return scripted.reason;
}

std::string ScriptedBackend::Address(GPURosterGPU gpu) {
  const auto i = IndexOf(gpu);
  calls.push_back("GPURosterGPUGetAddress " + GPUName(i));
  return gpus.at(i).address;
}

RegistryObjectRef ScriptedBackend::CopyRegistryService(GPURosterGPU gpu, std::uint32_t) {
  const auto i = IndexOf(gpu);
  calls.push_back("GPURosterGPUCopyRegistryService " + GPUName(i));
  if (!gpus.at(i).hasService) return 0;
  // Each reference takes a fresh number, so releasing an old one twice cannot hit a newer object.
  const auto ref = nextRef_++;
  liveObjects_[ref] = GPUName(i);
  return ref;
}

PropertyValue ScriptedBackend::CopyProperty(GPURosterGPU gpu, std::uint32_t, const char* name) {
  const auto i = IndexOf(gpu);
  const std::string label = GPUName(i) + " " + name;
  calls.push_back("GPURosterGPUCopyProperty " + label);
  const auto& properties = gpus.at(i).properties;
  const auto found = properties.find(name);
  // The lookup is already logged here, so a test also sees queries for properties the GPU lacks.
  if (found == properties.end()) return nullptr;
  return MakeValue(found->second, label);
}

void ScriptedBackend::Close(GPURosterRef roster) {
  // Closing a null roster, as after a failed open, gets its own log text; deleting null does
  // nothing.
  calls.push_back(roster == nullptr ? "GPURosterClose none" : "GPURosterClose");
  delete roster;
}

RegistryObjectRef ScriptedBackend::EntryFromPath(RegistryConnection, const char* path) {
  calls.push_back(std::string("RegistryEntryFromPath ") + path);
  if (!hasRegistryRoot) return 0;
  const auto ref = nextRef_++;
  liveObjects_[ref] = "root";
  return ref;
}

PropertyValue ScriptedBackend::SearchProperty(RegistryObjectRef, const char* plane, const char* key,
                                              std::uint32_t options) {
  calls.push_back(std::string("RegistryEntrySearchProperty ") + plane + " " + key + " " +
                  std::to_string(options));
  if (!boardId || std::string(key) != "board-id") return nullptr;
  return MakeValue(*boardId, "board-id");
}

void ScriptedBackend::Release(RegistryObjectRef object) {
  const auto found = liveObjects_.find(object);
  // A reference that is not live, such as one released before, is logged as "unknown" rather than
  // dropped, so a test can spot it.
  calls.push_back("RegistryObjectRelease " +
                  (found == liveObjects_.end() ? std::string("unknown") : found->second));
  if (found != liveObjects_.end()) liveObjects_.erase(found);
}

}  // namespace kestrel::testing
