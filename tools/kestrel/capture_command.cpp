// SPDX-License-Identifier: MIT
#include "capture_command.h"

#include <kestrel/platform.h>
#include <kestrel/root_name.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "output.h"

namespace kestrel::cli {
namespace {

// Runs the capture and reports how it went. RunCapture hands the folder to the platform library
// and looks at the outcome: a failure becomes one message on stderr and exit status 1. A success
// is counted by kind of entry and printed either as one line per link and file with a closing
// summary, or as a JSON object that holds the totals alone.
constexpr int kCaptureFailed = 1;

using Kind = MachineCaptureEntry::Kind;

// Meant for a result that is not kCaptured, since any outcome without a case of its own is worded
// as a write failure.
std::string Failure(const MachineCaptureResult& result, const std::string& directory) {
  const std::string why = std::strerror(result.error);
  switch (result.outcome) {
    case MachineCaptureOutcome::kNotEmpty:
      return directory + " is not empty; nothing was copied";
    case MachineCaptureOutcome::kCannotMake:
      return "cannot make or open " + directory + ": " + why;
    case MachineCaptureOutcome::kNoRoot:
      return "cannot open the root " + RootName() + ": " + why;
    // The copy stopped midway here, so the message also tells how many entries had been made by
    // then.
    default:
      return "cannot write " + result.failedPath + " in " + directory + ": " + why + " (" +
             std::to_string(result.entries.size()) + " entries were made)";
  }
}

struct Counts {
  std::int64_t directories = 0, links = 0, files = 0, bytes = 0;
};

// Only files add to the bytes: a directory and two files of 10 and 20 bytes give directories 1,
// files 2, bytes 30.
Counts Count(const MachineCaptureResult& result) {
  Counts counts;
  for (const auto& entry : result.entries) {
    if (entry.kind == Kind::kDirectory) ++counts.directories;
    if (entry.kind == Kind::kLink) ++counts.links;
    if (entry.kind == Kind::kFile) {
      ++counts.files;
      counts.bytes += static_cast<std::int64_t>(entry.bytes);
    }
  }
  return counts;
}

// Directories get no line of their own and appear only in the summary's total.
void PrintEntries(const MachineCaptureResult& result) {
  for (const auto& entry : result.entries) {
    if (entry.kind == Kind::kLink) {
      // Path and target are escaped one at a time, so a tab or newline in a name cannot be taken
      // for the layout of the line.
      std::printf("link\t%s -> %s\n", EscapeText(entry.path).c_str(),
                  EscapeText(entry.target).c_str());
    } else if (entry.kind == Kind::kFile) {
      std::printf("file\t%s\t%llu bytes\n", EscapeText(entry.path).c_str(),
                  static_cast<unsigned long long>(entry.bytes));
    }
  }
}

}  // namespace

int RunCapture(const Options& options) {
  // The argument must have been parsed already: at() throws when there is none.
  const std::string& directory = options.arguments.at(0);
  const MachineCaptureResult result = GPURosterCaptureMachine(directory);
  if (result.outcome != MachineCaptureOutcome::kCaptured) {
    // Escaping the finished message covers the folder, the root and the failed path in one go.
    std::fprintf(stderr, "kestrel: capture: %s\n", EscapeText(Failure(result, directory)).c_str());
    return kCaptureFailed;
  }
  const Counts counts = Count(result);
  if (!options.json) {
    PrintEntries(result);
    std::printf("captured %s into %s: %lld files (%lld bytes), %lld links, %lld directories\n",
                EscapeText(RootName()).c_str(), EscapeText(directory).c_str(),
                static_cast<long long>(counts.files), static_cast<long long>(counts.bytes),
                static_cast<long long>(counts.links), static_cast<long long>(counts.directories));
    return 0;
  }
  // The strings go in unescaped because Print escapes them for JSON; EscapeText here would double
  // every backslash.
  Print({StringField("root", RootName()), StringField("directory", directory),
         NumberField("files", counts.files), NumberField("bytes", counts.bytes),
         NumberField("links", counts.links), NumberField("directories", counts.directories)},
        true);
  return 0;
}

}  // namespace kestrel::cli
