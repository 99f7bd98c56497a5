// SPDX-License-Identifier: MIT
#ifndef KESTREL_STATS_ROSTER_SESSION_H
#define KESTREL_STATS_ROSTER_SESSION_H

#include <kestrel/platform.h>

#include <cstdint>
#include <optional>

namespace kestrel {

// Passed unchanged to every wait for the GPUs to be published.
extern std::int32_t RosterTimeOut;

// One connection to the GPU enumeration service for the length of a scope:
// opened and, when it opened, waited for on construction; closed on
// destruction, also when it did not open, since the service expects a close
// after every open.
class RosterSession {
 public:
  RosterSession();
  // The caller's connection, which stays open: the caller closes it.
  explicit RosterSession(GPURosterRef borrowed);
  // The caller's connection when one is given, else one of its own.
  static RosterSession Of(std::optional<GPURosterRef> borrowed) {
    return borrowed ? RosterSession(*borrowed) : RosterSession();
  }
  ~RosterSession();
  RosterSession(const RosterSession&) = delete;
  RosterSession& operator=(const RosterSession&) = delete;

  bool IsOpen() const { return roster_ != nullptr; }
  // True once a read of the connection failed: what it showed is not the
  // whole machine.
  bool Failed() const { return GPURosterFailed(roster_); }
  // One pass over all GPUs, discrete or not; returns after the last call.
  void ForEachGPU(const GPURosterCallback& callback) const;

 private:
  RosterSession(GPURosterRef roster, bool owned);

  GPURosterRef roster_;
  bool owned_;
};

}  // namespace kestrel

#endif
