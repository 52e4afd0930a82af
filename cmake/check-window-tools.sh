#!/bin/sh
# CI's configure stops, naming the tool, when a real-window test's tool is
# missing, and goes on when all are there: the tools' finder run as a script
# on a PATH that has only some of them.
# Usage: check-window-tools.sh CMAKE QuarnWindowTools.cmake
set -u
cmake=$1 finder=$2
bin=$(mktemp -d)
trap 'rm -rf "$bin"' EXIT
for tool in xvfb-run xdotool openbox; do
  printf '#!/bin/sh\n' >"$bin/$tool"
  chmod +x "$bin/$tool"
done
PATH=$bin "$cmake" -DQUARN_REQUIRE_WINDOW_TOOLS=ON -P "$finder" || { echo "check-window-tools: all three found, yet it stopped"; exit 1; }
for missing in xvfb-run xdotool openbox; do
  mv "$bin/$missing" "$bin/$missing.away"
  if out=$(PATH=$bin "$cmake" -DQUARN_REQUIRE_WINDOW_TOOLS=ON -P "$finder" 2>&1); then
    echo "check-window-tools: without $missing the configure went on"; exit 1
  fi
  printf '%s\n' "$out" | tr '\n' ' ' | grep -q "need $missing" || { echo "check-window-tools: without $missing it said: $out"; exit 1; }
  PATH=$bin "$cmake" -P "$finder" || { echo "check-window-tools: outside CI a missing $missing stopped the configure"; exit 1; }
  mv "$bin/$missing.away" "$bin/$missing"
done
echo "check-window-tools: each missing tool stops CI's configure with its name"
