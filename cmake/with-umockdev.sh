#!/bin/sh
# Runs a command under umockdev's mock /sys and udev, so USB devices can be
# plugged in and out by the test itself. Without umockdev the command runs
# as it is and its umockdev tests skip.
set -eu
if command -v umockdev-run >/dev/null 2>&1; then
    exec umockdev-run -- "$@"
fi
exec "$@"
