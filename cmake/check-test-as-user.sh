#!/usr/bin/env bash
# scripts/test-as-user puts back what it changed for its run, whether the
# command ends by itself or the run is stopped halfway: a copy of the script
# in a checkout under a private folder, run once to the end and once stopped
# while its command runs. Needs root, as that pass does.
# Usage: check-test-as-user.sh SOURCE_DIR
set -u
source=$1
fail() { echo "check-test-as-user: $*"; exit 1; }
private=$(mktemp -d)
trap 'rm -rf "$private"' EXIT
checkout=$private/checkout
mkdir -p "$checkout/scripts" "$checkout/build/asan"
cp "$source/scripts/test-as-user" "$checkout/scripts/"
# as_before WHEN: the private folder closed again, the build's folders root's.
as_before() {
  [ "$(stat -c %a "$private")" = 700 ] || fail "$1: the private folder was left $(stat -c %a "$private")"
  for dir in Testing screenshots; do
    [ "$(stat -c %U "$checkout/build/asan/$dir")" = root ] ||
      fail "$1: build/asan/$dir was left to $(stat -c %U "$checkout/build/asan/$dir")"
  done
}

who=$("$checkout/scripts/test-as-user" id -un) || fail "a command that succeeds failed"
[ "$who" = quarn-test ] || fail "the command ran as \"$who\""
as_before "after a run to the end"

# A command whose child outlives the signal to the command's shell, as ctest's
# test programs outlive ctest.
"$checkout/scripts/test-as-user" bash -c 'sleep 61 & sleep 62; wait' &
run=$!
for _ in $(seq 100); do
  [ "$(stat -c %a "$private")" = 701 ] && [ "$(pgrep -u quarn-test -x sleep | wc -l)" -eq 2 ] && break
  sleep 0.1
done
[ "$(stat -c %a "$private")" = 701 ] || fail "the private folder was never opened for the run"
kill -TERM "$run"
wait "$run"
[ $? -ne 0 ] || fail "a stopped run reported success"
as_before "after a stopped run"
left=$(pgrep -u quarn-test -a)
[ -z "$left" ] || fail "the stopped run left its command's processes running: $left"
# A command that ends by itself with a child still running leaves nothing either.
"$checkout/scripts/test-as-user" bash -c 'sleep 63 &' || fail "a command that succeeds failed"
left=$(pgrep -u quarn-test -a)
[ -z "$left" ] || fail "a finished run left its command's processes running: $left"
echo "check-test-as-user: the folders are put back after a run to the end and after a stopped one"
