#!/usr/bin/env bash
# scripts/test-as-user puts back what it changed for its run, whether the
# command ends by itself or the run is stopped halfway, and ends what its own
# command started and nothing else of the same user: a copy of the script in a
# checkout under a private folder, run once to the end and once stopped while
# its command runs, beside a process of the same user that is no part of it
# (another checkout's run); then killed outright, and started from a unit's
# group that is then stopped. Needs root, as that pass does.
# Usage: check-test-as-user.sh SOURCE_DIR
set -u
source=$1
user=quarn-test
fail() { echo "check-test-as-user: $*"; exit 1; }
private=$(mktemp -d)
other=
trap '[ -z "$other" ] || kill -KILL "$other" 2>/dev/null; rm -rf "$private"' EXIT
checkout=$private/checkout
mkdir -p "$checkout/scripts" "$checkout/build/asan/Testing" "$checkout/build/asan/screenshots"
cp "$source/scripts/test-as-user" "$checkout/scripts/"
# The build's folders belong to whoever built them, not always root: one of
# them, and a file in it, to another owner.
chown -R daemon:daemon "$checkout/build/asan/Testing"
touch "$checkout/build/asan/screenshots/kept.png"
chown bin "$checkout/build/asan/screenshots/kept.png"
# The processes of this check's runs carry its mark in their environment; the
# user's others (another run's) do not.
mark=QUARN_CHECK_RUN=$$-$RANDOM
ours() {
  local pid
  for pid in $(pgrep -u "$user"); do
    { tr '\0' '\n' <"/proc/$pid/environ" | grep -qx "$mark" && echo "$pid $(tr '\0' ' ' <"/proc/$pid/cmdline")"; } 2>/dev/null
  done
}
# as_before WHEN: the private folder closed again, the build's folders their owners'.
as_before() {
  [ "$(stat -c %a "$private")" = 700 ] || fail "$1: the private folder was left $(stat -c %a "$private")"
  [ "$(stat -c %U:%G "$checkout/build/asan/Testing")" = daemon:daemon ] ||
    fail "$1: build/asan/Testing was left to $(stat -c %U:%G "$checkout/build/asan/Testing") (was daemon:daemon)"
  [ "$(stat -c %U "$checkout/build/asan/screenshots")" = root ] ||
    fail "$1: build/asan/screenshots was left to $(stat -c %U "$checkout/build/asan/screenshots") (was root)"
  [ "$(stat -c %U "$checkout/build/asan/screenshots/kept.png")" = bin ] ||
    fail "$1: a picture there was left to $(stat -c %U "$checkout/build/asan/screenshots/kept.png") (was bin)"
}
# still_other WHEN: the user's process of no part of the run is still running.
still_other() {
  kill -0 "$other" 2>/dev/null || fail "$1: the run ended a process of $user that it had not started"
}

who=$("$checkout/scripts/test-as-user" id -un) || fail "a command that succeeds failed"
[ "$who" = "$user" ] || fail "the command ran as \"$who\""
# Waits up to ten seconds for a run to open the private folder and start
# the given number of sleeping children.
started() {
  for _ in $(seq 100); do
    [ "$(stat -c %a "$private")" = 701 ] && [ "$(ours | grep -c '^[0-9]* sleep ')" -eq "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

as_before "after a run to the end"

# Another checkout's run of the same user, started now that the user exists.
setpriv --reuid "$user" --regid "$(id -g "$user")" --init-groups sleep 300 &
other=$!

# A command whose child outlives the signal to the command's shell, as ctest's
# test programs outlive ctest, and one that made a session of its own, as a
# daemon does.
"$checkout/scripts/test-as-user" env "$mark" bash -c 'setsid sleep 60 & sleep 61 & sleep 62; wait' &
run=$!
started 3 || fail "the run's command never started its children"
kill -TERM "$run"
wait "$run"
[ $? -ne 0 ] || fail "a stopped run reported success"
as_before "after a stopped run"
left=$(ours)
[ -z "$left" ] || fail "the stopped run left its command's processes running: $left"
still_other "a stopped run"
# A command that ends by itself with a child still running leaves nothing either.
"$checkout/scripts/test-as-user" env "$mark" bash -c 'sleep 63 & setsid sleep 64 &' || fail "a command that succeeds failed"
left=$(ours)
[ -z "$left" ] || fail "a finished run left its command's processes running: $left"
still_other "a finished run"
as_before "after a second run to the end"

# Killed outright, a run puts nothing back: the next run ends what it left
# running and gives its folders back before it records them as they were.
"$checkout/scripts/test-as-user" env "$mark" bash -c 'setsid sleep 65 & sleep 66' &
run=$!
started 2 || fail "the run to be killed never started its command's children"
kill -KILL "$run"
wait "$run" 2>/dev/null
"$checkout/scripts/test-as-user" true || fail "the run after a killed one failed"
left=$(ours)
[ -z "$left" ] || fail "the run after a killed one left the killed run's processes running: $left"
still_other "the run after a killed one"
as_before "after a run that followed a killed one"

# Started by a unit of its own (a CI runner's service, systemd-run --scope),
# the run is held beneath the unit's group, and a stop of the unit, which
# ends every process in it, ends the run's command too.
root=
for candidate in /sys/fs/cgroup /sys/fs/cgroup/unified /sys/fs/cgroup/pids; do
  [ -w "$candidate/cgroup.procs" ] && { root=$candidate; break; }
done
[ -n "$root" ] || fail "no control group hierarchy to make a unit's group in"
if [ -e "$root/cgroup.controllers" ]; then
  line='^0::' mine=$(sed -n 's/^0:://p' /proc/self/cgroup)
else
  line='^[0-9]*:\([^:]*,\)*pids\(,[^:]*\)*:' mine=$(awk -F: '$2 ~ /(^|,)pids(,|$)/ { print $3 }' /proc/self/cgroup)
fi
unit=${mine%/}/quarn-check-unit.$$
mkdir "$root$unit" || fail "could not make a unit's group beneath this check's"
trap '[ -z "$other" ] || kill -KILL "$other" 2>/dev/null; rmdir "$root$unit" 2>/dev/null; rm -rf "$private"' EXIT
in_unit() { sh -c 'echo $$ >"$1/cgroup.procs" && shift && exec "$@"' sh "$root$unit" "$@"; }
held=$(in_unit "$checkout/scripts/test-as-user" cat /proc/self/cgroup | sed -n "s/$line//p")
case $held in
  "$unit"/quarn-test-as-user.*) ;;
  *) fail "a run started in the group $unit ran its command in $held" ;;
esac
in_unit "$checkout/scripts/test-as-user" env "$mark" bash -c 'setsid sleep 67 & sleep 68' &
run=$!
for _ in $(seq 100); do
  [ "$(ours | grep -c '^[0-9]* sleep ')" -eq 2 ] && break
  sleep 0.1
done
[ "$(ours | grep -c '^[0-9]* sleep ')" -eq 2 ] || fail "the run in the unit never started its command's children"
for _ in $(seq 50); do
  pids=$(find "$root$unit" -name cgroup.procs -exec cat {} +)
  [ -n "$pids" ] || break
  # shellcheck disable=SC2086
  kill -KILL $pids 2>/dev/null
  sleep 0.1
done
wait "$run" 2>/dev/null
left=$(ours)
[ -z "$left" ] || fail "a stop of the unit that started the run left its command running: $left"
"$checkout/scripts/test-as-user" true || fail "the run after the unit's stop failed"
as_before "after a run that followed the unit's stop"
still_other "the unit's stop"

echo "check-test-as-user: the folders go back to their owners and only the run's own processes are ended, after a run to the end, a stopped one and one killed outright; the run is held beneath the group of the unit that started it"
