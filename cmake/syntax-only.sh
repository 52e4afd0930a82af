#!/bin/sh
# Compiler launcher for units that are only checked to compile: runs the
# compile with -fsyntax-only, which writes no object, and leaves an empty
# object behind so the build sees the unit done until its sources change.
out=
prev=
for arg in "$@"; do
  [ "$prev" = -o ] && out="$arg"
  prev="$arg"
done
"$@" -fsyntax-only || exit
[ -z "$out" ] || : >"$out"
