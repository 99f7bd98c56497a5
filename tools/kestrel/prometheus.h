// SPDX-License-Identifier: MIT
#ifndef KESTREL_TOOLS_PROMETHEUS_H
#define KESTREL_TOOLS_PROMETHEUS_H

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrel::cli {

using Labels = std::vector<std::pair<std::string, std::string>>;

struct Sample {
  Labels labels;
  std::string value;
};

// One metric family of the Prometheus text exposition format.
struct MetricFamily {
  std::string name;
  std::string help;
  std::string type;  // "gauge", ...
  std::vector<Sample> samples;
};

// A label value as the format writes it between double quotes: the value as
// the text commands show it (EscapeText: no control byte and no invalid UTF-8
// is left, and a backslash starts an escape), then its backslashes and double
// quotes escaped as the format requires. So a label reads, once unquoted,
// exactly as the text commands print the value.
std::string LabelValue(std::string_view text);

// The family's HELP and TYPE lines, then one line per sample.
std::string FormatFamily(const MetricFamily& family);

}  // namespace kestrel::cli

#endif
