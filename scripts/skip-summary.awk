# SPDX-License-Identifier: MIT
# Reads the test command's skip list, a line per skipped test or check:
#   STAGE<TAB>TEST<TAB>REASON          TEST empty where the stage itself skipped
# and prints each stage's reasons once, in the order first met, with how many
# skipped for it and which tests:
#   COUNT  STAGE: REASON; tests: TEST, TEST, ...

BEGIN { FS = "\t" }

{
  key = $1 SUBSEP $3
  if (!(key in count)) order[++keys] = key
  count[key]++
  if ($2 != "") tests[key] = tests[key] (tests[key] == "" ? "" : ", ") $2
}

END {
  for (i = 1; i <= keys; i++) {
    split(order[i], part, SUBSEP)
    line = part[1] ": " part[2]
    if (tests[order[i]] != "") line = line "; tests: " tests[order[i]]
    printf "  %d  %s\n", count[order[i]], line
  }
}
