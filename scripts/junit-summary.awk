# SPDX-License-Identifier: MIT
# Reads the JUnit file that `ctest --output-junit` writes and prints, one per
# line:
#   count PASSED FAILED SKIPPED
#   failed NAME                      for each failed test, then its last lines:
#   | LINE
#   skip<TAB>NAME<TAB>REASON         for each skipped or disabled test
# ctest counts a skipped test among the passed ones in its own summary; here it
# is counted apart, with the reason GoogleTest printed after "Skipped" (else,
# where GoogleTest did not skip it, the test's first line of output, less a
# leading "skipped: ").

function attribute(line, name,    rest) {
  if (!match(line, " " name "=\"[^\"]*\"")) return ""
  rest = substr(line, RSTART + length(name) + 3, RLENGTH - length(name) - 4)
  return unescape(rest)
}

function unescape(text) {
  gsub(/&lt;/, "<", text)
  gsub(/&gt;/, ">", text)
  gsub(/&quot;/, "\"", text)
  gsub(/&apos;/, "'", text)
  gsub(/&amp;/, "\\&", text)
  return text
}

function finish(    i, first) {
  if (status == "") return
  if (status == "run") {
    passed++
  } else if (status == "fail" || (status == "notrun" && !skipRequested)) {
    failed++
    print "failed " name
    first = lines > 30 ? lines - 29 : 1
    for (i = first; i <= lines; i++) print "| " output[i]
  } else {
    skipped++
    if (status == "disabled") reason = "disabled in the build (DISABLED property)"
    if (reason == "" && !gtestSkipped && lines > 0) reason = output[1]
    if (reason == "") reason = "no reason given"
    sub(/^skipped: /, "", reason)
    print "skip\t" name "\t" reason
  }
  status = ""
}

/<testcase / {
  finish()
  name = attribute($0, "name")
  status = attribute($0, "status")
  reason = ""
  skipRequested = 0
  lines = 0
  inOutput = 0
  afterSkipped = 0
  gtestSkipped = 0
  next
}

# A test that asked to be skipped (GoogleTest's "[  SKIPPED ]" or a skip exit
# code); any other "not run" (no such executable, a failed fixture) is a failure.
/<skipped / {
  message = attribute($0, "message")
  skipRequested = message == "SKIP_REGULAR_EXPRESSION_MATCHED" || message ~ /^SKIP_RETURN_CODE=/
  next
}

/<system-out>/ {
  inOutput = 1
  sub(/.*<system-out>/, "")
}

inOutput {
  text = $0
  closing = sub(/<\/system-out>.*/, "", text)
  text = unescape(text)
  if (!(closing && text == "")) output[++lines] = text
  if (afterSkipped && reason == "" && text != "") reason = text
  afterSkipped = text ~ /: Skipped$/
  if (afterSkipped) gtestSkipped = 1
  if (closing) inOutput = 0
}

END {
  finish()
  print "count " passed + 0 " " failed + 0 " " skipped + 0
}
