// SPDX-License-Identifier: MIT
#ifndef KESTREL_TOOLS_CHECK_VERSION_ORDER_H
#define KESTREL_TOOLS_CHECK_VERSION_ORDER_H

#include <string_view>

namespace kestrel::cli::check {

// Orders two versions piece by piece, the pieces being what stands between
// dots: two pieces of decimal digits compare as numbers ("10" after "9"), two
// of the form "0x" and hex digits as hex numbers, any other two as text,
// letters of either case alike (so fixed-width hex pieces such as
// "88.00.4f.00.0b" order rightly). A missing piece is "0": "1.2" equals
// "1.2.0". Negative when `found` is the lower, zero when equal, positive
// when higher.
int CompareVersions(std::string_view found, std::string_view wanted);

}  // namespace kestrel::cli::check

#endif
