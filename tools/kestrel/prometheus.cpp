// SPDX-License-Identifier: MIT
#include "prometheus.h"

#include "utf8.h"

namespace kestrel::cli {
namespace {

// Writes metric families as Prometheus text: FormatFamily prints the header lines, then each
// sample with its LabelSet, whose values pass through LabelValue. Only help texts and label values
// are escaped; names, types and sample values go out as they stand, so callers must supply ones
// the format accepts.
constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD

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

// Without labels there are no braces either, so a count reads `kestrel_discrete_gpus 2`. Labels
// keep the order they were given in.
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
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      const std::size_t length = Utf8SequenceLength(text, i);
      out += length == 0 ? std::string_view(kReplacement) : text.substr(i, length);
      // A broken sequence advances by one byte, so three stray bytes give three replacement
      // characters.
      i += length == 0 ? 1 : length;
      continue;
    }
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
    ++i;
  }
  return out;
}

std::string FormatFamily(const MetricFamily& family) {
  std::string out = "# HELP " + family.name + " " + HelpText(family.help) + "\n";
  out += "# TYPE " + family.name + " " + family.type + "\n";
  for (const auto& sample : family.samples) {
    out += family.name + LabelSet(sample.labels) + " " + sample.value + "\n";
  }
  return out;
}

}  // namespace kestrel::cli
