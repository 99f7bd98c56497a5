// The firmware update log: the values of the variables that mark an update,
// followed by the update tool's own report.

#include "nvram/update_log.h"

#include <kestrel/kestrel.h>

#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nvram/process_runner.h"
#include "platform/no_throw.h"

namespace kestrel {

namespace {

// The value is what follows the name and its whitespace, up to the line's end.
void AppendValue(const std::regex& pattern, std::string_view piece, std::string& log) {
  std::match_results<std::string_view::const_iterator> match;
  if (std::regex_search(piece.begin(), piece.end(), match, pattern)) {
    log.append(match[3].first, match[3].second);
    log += ' ';
  }
}

void SetLogEntry(StatisticsDictionary dictionary, std::string log) {
  // Both texts exist before either value is made, so nothing can fail between
  // making a value and handing it over.
  std::string key = kUpdateLogKey;
  StringValue keyValue = StringValueCreate(std::move(key));
  StringValue logValue = StringValueCreate(std::move(log));
  StatisticsDictionarySetValue(dictionary, keyValue, logValue);
}

}  // namespace

void GatherUpdateLog(const UpdateLogSources& sources, StatisticsDictionary dictionary) {
  std::vector<std::regex> patterns;
  for (const VariableListing& listing : sources.variables) {
    patterns.emplace_back(listing.pattern);
  }
  std::string log;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    ReadCommandPieces(sources.variables[i].commandLine,
                      [&](std::string_view piece) { AppendValue(patterns[i], piece, log); });
  }
  ReadCommandPieces(sources.updateReportLine, [&](std::string_view piece) { log += piece; });
  SetLogEntry(dictionary, std::move(log));
}

}  // namespace kestrel

void getRPR_logs(StatisticsDictionary dictionary) {
  kestrel::NoThrow([&] { kestrel::GatherUpdateLog(kestrel::kUpdateLogSources, dictionary); });
}
