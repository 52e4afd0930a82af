#!/bin/sh
# The test main's verdicts on skips: a skip the list allows passes, one it
# does not fails, and an entry run for a setting (QUARN_TESTS_MUST_RUN)
# fails when all its tests skipped; a test listed as run by an entry may not
# skip in that entry, and an entry run for a setting takes only skips whose
# line names the test.
# Usage: check-test-main.sh PROGRAM
set -u
program=$1
failures=0
# expect FILTER MUST_RUN STATUS TEXT [ENTRY]: the program's exit status and a line of its output.
expect() {
  out=$(QUARN_TESTS_MUST_RUN=$2 QUARN_TEST_ENTRY=${5:-} "$program" --gtest_filter="$1" 2>&1)
  status=$?
  if [ "$status" -ne "$3" ] || ! printf '%s\n' "$out" | grep -qF -- "$4"; then
    echo "FAILED: $1 with QUARN_TESTS_MUST_RUN=\"$2\" QUARN_TEST_ENTRY=\"${5:-}\": exit $status (expected $3), output wants \"$4\":"
    printf '%s\n' "$out" | sed 's/^/  /'
    failures=$((failures + 1))
  fi
}
expect 'TestMainCase.SkipsAsAllowed' '' 0 '(allowed: the check'
expect 'TestMainCase.SkipsUnlisted' '' 1 'does not allow it'
expect 'TestMainCase.SkipsAsAllowed' 'a real screen' 1 'it runs for a real screen'
expect 'TestMainCase.SkipsAsAllowed:TestMainCase.Passes' 'a real screen' 0 '[  PASSED  ] 1 test'
expect 'TestMainCase.Passes' '' 0 '[  PASSED  ] 1 test'
expect 'TestMainCase.SkipsInItsEntry' '' 0 '(allowed: the check' some-suite/0
expect 'TestMainCase.SkipsInItsEntry' '' 1 'was skipped in the-entry, the entry that runs it' the-entry
expect 'TestMainCase.SkipsInItsEntry:TestMainCase.Passes' 'a bus' 1 'the entry that runs it' other/3
expect 'TestMainCase.SkipsByPatternHere' '' 0 '(allowed: the check'
expect 'TestMainCase.SkipsByPatternHere:TestMainCase.Passes' 'a real screen' 1 'only a line naming the test allows a skip'
expect 'TestMainCase.SkipsAsAllowed:TestMainCase.Passes' 'a real screen' 0 '(allowed: the check'
[ "$failures" -eq 0 ] && echo "check-test-main: every verdict is right"
[ "$failures" -eq 0 ]
