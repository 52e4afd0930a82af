#!/bin/sh
# The test main's verdicts on skips: a skip the list allows passes, one it
# does not fails, and an entry run for a setting (QUARN_TESTS_MUST_RUN)
# fails when all its tests skipped.
# Usage: check-test-main.sh PROGRAM
set -u
program=$1
failures=0
# expect FILTER MUST_RUN STATUS TEXT: the program's exit status and a line of its output.
expect() {
  out=$(QUARN_TESTS_MUST_RUN=$2 "$program" --gtest_filter="$1" 2>&1)
  status=$?
  if [ "$status" -ne "$3" ] || ! printf '%s\n' "$out" | grep -qF -- "$4"; then
    echo "FAILED: $1 with QUARN_TESTS_MUST_RUN=\"$2\": exit $status (expected $3), output wants \"$4\":"
    printf '%s\n' "$out" | sed 's/^/  /'
    failures=$((failures + 1))
  fi
}
expect 'TestMainCase.SkipsAsAllowed' '' 0 '(allowed: the check'
expect 'TestMainCase.SkipsUnlisted' '' 1 'does not allow it'
expect 'TestMainCase.SkipsAsAllowed' 'a real screen' 1 'it runs for a real screen'
expect 'TestMainCase.SkipsAsAllowed:TestMainCase.Passes' 'a real screen' 0 '[  PASSED  ] 1 test'
expect 'TestMainCase.Passes' '' 0 '[  PASSED  ] 1 test'
[ "$failures" -eq 0 ] && echo "check-test-main: every verdict is right"
[ "$failures" -eq 0 ]
