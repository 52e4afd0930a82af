#!/bin/bash
# Times one G-code file on grbl-sim (Grbl 1.1h built with grbl-sim; not run by CI).
#   GRBL_SIM=/path/grbl_sim.exe run-grbl-sim.sh FILE.nc LASERMODE(0|1)
# Streams settings.txt, $32, a one-step marker move and the file through the
# simulator's serial port (it reads only while Grbl's receive buffer has room,
# at 115200 baud) and prints the simulated seconds from the marker's end to
# the end of the last move. The simulator's clock counts its own ticks, so it
# runs as fast as it can (-t 1000). As built from Grbl 1.1h, grbl-sim loses
# characters of a long stream (errors in the replies; this script refuses such
# a run): its serial port checks for room by wrapping the receive index at the
# buffer's size where Grbl's ring holds one more byte, and it shares Grbl's
# buffers between its two threads unsynchronised (at -O3 a run can also stall
# for good). The times committed here come from a build at -O0 whose receive
# check wraps at the ring's size, whose ring buffers are volatile and whose
# simulated transmit drains while its buffer holds bytes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
{ cat "$here/settings.txt"; printf '$32=%s\nG21G91G1X0.004F600\nG90\n' "$2"; cat "$1"; } > in.nc
"${GRBL_SIM:?set GRBL_SIM to grbl_sim.exe}" -t 1000 -r 1e9 -s steps.out -b /dev/null -g replies.out < in.nc
# A fresh simulator reports its empty settings store before its banner; count only what follows.
refused=$(awk '/Grbl 1.1/ { on = 1 } on && /error/ { n++ } END { print n + 0 }' replies.out)
if [ "$refused" -gt 0 ]; then echo "the simulator refused $refused lines" >&2; exit 1; fi
# Each block's end is stamped when the next begins; the last stamp is printed at exit.
awk '!/^#/ && NF { t[n++] = $1 } END { printf "%.3f\n", t[n-2] - t[0] }' steps.out
