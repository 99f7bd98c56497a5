// SPDX-License-Identifier: MIT
#include "stats/roster_session.h"

namespace kestrel {

std::int32_t RosterTimeOut = 240000;

RosterSession::RosterSession() : RosterSession(GPURosterOpen(), true) {}

RosterSession::RosterSession(GPURosterRef borrowed) : RosterSession(borrowed, false) {}

RosterSession::RosterSession(GPURosterRef roster, bool owned) : roster_(roster), owned_(owned) {
  // Whether the GPUs were published or the wait ran out, the run goes on
  // with whatever the service offers.
  if (roster_ != nullptr) GPURosterWaitForPublish(roster_, RosterTimeOut);
}

RosterSession::~RosterSession() {
  if (owned_) GPURosterClose(roster_);
}

void RosterSession::ForEachGPU(const GPURosterCallback& callback) const {
  GPURosterForEachGPU(roster_, callback);
}

}  // namespace kestrel
