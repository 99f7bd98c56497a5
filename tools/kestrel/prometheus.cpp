// SPDX-License-Identifier: MIT
#include "prometheus.h"

#include "output.h"

namespace kestrel::cli {
namespace {

// HELP text escapes backslash and line feed only.
std::string HelpText(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

// Without labels the braces are left out too, giving a line such as "name 2"; otherwise the form
// is {a="x",b="y"}.
std::string LabelSet(const Labels& labels) {
  if (labels.empty()) return "";
  std::string out = "{";
  for (std::size_t i = 0; i < labels.size(); ++i) {
    out += (i > 0 ? "," : "") + labels[i].first + "=\"" + LabelValue(labels[i].second) + "\"";
  }
  return out + "}";
}

}  // namespace

std::string LabelValue(std::string_view text) {
  std::string out;
  // EscapeText must run first: a tab becomes backslash and t, then that backslash is doubled. Line
  // feeds are already gone by then, so the loop needs no case for them.
  for (const char c : EscapeText(text)) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// A family without samples still prints its HELP and TYPE lines.
std::string FormatFamily(const MetricFamily& family) {
  std::string out = "# HELP " + family.name + " " + HelpText(family.help) + "\n";
  out += "# TYPE " + family.name + " " + family.type + "\n";
  for (const auto& sample : family.samples) {
    out += family.name + LabelSet(sample.labels) + " " + sample.value + "\n";
  }
  return out;
}

}  // namespace kestrel::cli
