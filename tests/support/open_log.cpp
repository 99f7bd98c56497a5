// SPDX-License-Identifier: MIT
#include "open_log.h"

#include <utility>

#include "platform/linux/fs/fsroot.h"

namespace kestrel::testing {

// Puts a recording observer in front of the one installed before; nested logs must end in reverse
// order.
OpenLog::OpenLog() {
  previous_ = platform::SetOpenObserver([this](std::string_view path) {
    paths_.emplace_back(path);
    if (previous_) previous_(path);
  });
}

OpenLog::~OpenLog() { platform::SetOpenObserver(std::move(previous_)); }

}  // namespace kestrel::testing
