#!/bin/sh
# cmake/with-watched-home.sh fails a command that wrote into the caller's
# home, the one the password database names as well as HOME and the XDG
# folders, and keeps that home as it was; it passes on the command's own
# status, and a checkout and build tree beneath the home stay seen and
# written as usual. Run in a mount namespace of its own, where the password
# database names a scratch home holding a copy of the checkout's script.
# Usage: check-watched-home.sh SOURCE_DIR
set -u
fail() { echo "check-watched-home: $*"; exit 1; }
if [ "${2:-}" != --inside ]; then
  if [ "$(id -u)" -eq 0 ]; then
    exec unshare --mount --propagation private sh "$0" "$1" --inside
  fi
  exec unshare --mount --map-current-user sh "$0" "$1" --inside
fi
source=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
home=$scratch/home
checkout=$home/src/checkout
mkdir -p "$checkout/cmake" "$checkout/build"
cp "$source/cmake/with-watched-home.sh" "$checkout/cmake/"
touch "$home/.profile"
awk -F: -v OFS=: -v uid="$(id -u)" -v home="$home" '$3 == uid { $6 = home } { print }' /etc/passwd >"$scratch/passwd"
mount --bind "$scratch/passwd" /etc/passwd || fail "could not name a scratch home in the password database"
[ "$(getent passwd "$(id -u)" | cut -d: -f6)" = "$home" ] || fail "the password database does not name the scratch home"
before=$(cd "$home" && find . | sort)
run() { (cd "$checkout/build" && "$checkout/cmake/with-watched-home.sh" "$@" 2>&1); }

out=$(run sh -c 'exit 3')
[ $? -eq 3 ] || fail "a command's own status was not passed on: $out"
# What Mesa does without XDG_CACHE_HOME: the user's home looked up, not HOME.
out=$(run sh -c 'd=$(getent passwd "$(id -u)" | cut -d: -f6)/.cache/mesa_shader_cache; mkdir -p "$d" && touch "$d/index"')
[ $? -eq 1 ] || fail "a write into the password database's home passed: $out"
printf '%s\n' "$out" | grep -q "$home/.cache/mesa_shader_cache/index" || fail "the write there was not named: $out"
out=$(run sh -c 'touch "$HOME/.tavrenrc"')
[ $? -eq 1 ] || fail "a write into HOME passed: $out"
# The build tree and the checkout beneath the home are the run's to write.
out=$(run sh -c 'touch picture.png ../cmake/seen && [ -f with-watched-home.sh ] || [ -f ../cmake/with-watched-home.sh ]')
[ $? -eq 0 ] || fail "a command writing into the build tree beneath the home failed: $out"
[ -f "$checkout/build/picture.png" ] && [ -f "$checkout/cmake/seen" ] ||
  fail "what the command wrote into the build tree and checkout did not reach them"
rm "$checkout/build/picture.png" "$checkout/cmake/seen"
# A machine with a small /tmp points TMPDIR beneath the home: the temporary
# folder stays the command's to use, and the home stays watched.
mkdir "$home/tmp"
out=$(TMPDIR=$home/tmp run sh -c 'true')
[ $? -eq 0 ] || fail "a command writing nothing failed with TMPDIR beneath the home: $out"
out=$(TMPDIR=$home/tmp run sh -c 'f=$(mktemp) && echo kept >"$f" && cp "$f" "$TMPDIR/seen"')
[ $? -eq 0 ] || fail "a command writing into TMPDIR beneath the home failed: $out"
[ "$(cat "$home/tmp/seen" 2>/dev/null)" = kept ] || fail "what the command wrote into TMPDIR did not reach it"
out=$(TMPDIR=$home/tmp run sh -c 'd=$(getent passwd "$(id -u)" | cut -d: -f6); touch "$d/.profile-new"')
[ $? -eq 1 ] || fail "with TMPDIR beneath the home, a write into that home passed: $out"
printf '%s\n' "$out" | grep -q "$home/.profile-new" || fail "with TMPDIR beneath the home, the write there was not named: $out"
rm -rf "$home/tmp"
after=$(cd "$home" && find . | sort)
[ "$before" = "$after" ] || fail "the home was left changed: $(printf '%s\n' "$after" | grep -vxF "$before")"
echo "check-watched-home: a write into the password database's home, HOME or the XDG folders fails the command and none reaches the home, TMPDIR beneath it or not"
