#!/bin/sh
# CI's configure stops, naming the tool, when a tool an entry needs is
# missing, and goes on when all are there: the tools' finder run as a script
# on a PATH that has only some of them.
# Usage: check-test-tools.sh CMAKE QuarnTestTools.cmake
set -u
cmake=$1 finder=$2
bin=$(mktemp -d)
trap 'rm -rf "$bin"' EXIT
tools="Xvfb xauth xdotool openbox dbus-daemon dbus-run-session gnome-keyring-daemon umockdev-run python3"
for tool in $tools; do
  printf '#!/bin/sh\n' >"$bin/$tool"
  chmod +x "$bin/$tool"
done
PATH=$bin "$cmake" -DQUARN_PYTHON_CANDIDATES=python3 -DQUARN_REQUIRE_TEST_TOOLS=ON -P "$finder" || { echo "check-test-tools: all found, yet it stopped"; exit 1; }
for missing in $tools; do
  mv "$bin/$missing" "$bin/$missing.away"
  if out=$(PATH=$bin "$cmake" -DQUARN_PYTHON_CANDIDATES=python3 -DQUARN_REQUIRE_TEST_TOOLS=ON -P "$finder" 2>&1); then
    echo "check-test-tools: without $missing the configure went on"; exit 1
  fi
  printf '%s\n' "$out" | tr '\n' ' ' | grep -q "need $missing" || { echo "check-test-tools: without $missing it said: $out"; exit 1; }
  PATH=$bin "$cmake" -DQUARN_PYTHON_CANDIDATES=python3 -P "$finder" || { echo "check-test-tools: outside CI a missing $missing stopped the configure"; exit 1; }
  mv "$bin/$missing.away" "$bin/$missing"
done
# A python3 without dbusmock is as good as none.
printf '#!/bin/sh\nexit 1\n' >"$bin/python3"
if PATH=$bin "$cmake" -DQUARN_PYTHON_CANDIDATES=python3 -DQUARN_REQUIRE_TEST_TOOLS=ON -P "$finder" >/dev/null 2>&1; then
  echo "check-test-tools: with a python3 that has no dbusmock the configure went on"; exit 1
fi
# A real-window entry is made by quarn_add_window_test, under the watched
# home; one registered by add_test itself stops the configure.
project=$bin/project
mkdir -p "$project/cmake"
cp "$finder" "$project/cmake/"
cp "$(dirname "$finder")/with-watched-home.sh" "$project/cmake/"
configure() { # BODY: configures a project of that body; prints what cmake said
  printf 'cmake_minimum_required(VERSION 3.25)\nproject(check NONE)\nenable_testing()\ninclude(cmake/%s)\n%s\n%s\n' \
    "$(basename "$finder")" 'add_executable(tavren IMPORTED)
set_target_properties(tavren PROPERTIES IMPORTED_LOCATION /usr/bin/true)' "$1" >"$project/CMakeLists.txt"
  rm -rf "$project/build"
  "$cmake" -S "$project" -B "$project/build" 2>&1
}
configure 'quarn_add_window_test(NAME shown COMMAND /usr/bin/xvfb-run -a true)' >/dev/null ||
  { echo "check-test-tools: quarn_add_window_test was refused"; exit 1; }
grep -q 'with-watched-home.sh' "$project/build/CTestTestfile.cmake" ||
  { echo "check-test-tools: quarn_add_window_test's entry does not run under the watched home"; exit 1; }
# Known by what it runs, whatever wraps it: a shell line, env, the
# application given a display.
while read -r command; do
  if out=$(configure "add_test(NAME bare COMMAND $command)"); then
    echo "check-test-tools: add_test of a real window ($command) was taken"; exit 1
  fi
  printf '%s\n' "$out" | tr '\n' ' ' | grep -q 'quarn_add_window_test: a real-window entry' ||
    { echo "check-test-tools: add_test of a real window ($command) said: $out"; exit 1; }
done <<'EOF'
/usr/bin/xvfb-run -a true
${CMAKE_SOURCE_DIR}/scripts/gui-smoke app
xvfb-run true
sh -c "xvfb-run -a ${CMAKE_SOURCE_DIR}/scripts/gui-smoke app"
bash -c "cd /tmp && sh -c '/usr/bin/xvfb-run -a true'"
env QT_QPA_PLATFORM=xcb DISPLAY=:99 $<TARGET_FILE:tavren>
$<TARGET_FILE:tavren> project.quarn
env LANG=C nice -n 5 $<TARGET_FILE:tavren> project.quarn
sh -c "true; /usr/bin/tavren project.quarn"
${CMAKE_SOURCE_DIR}/scripts/screenshots --docs
EOF
# What runs no window stays a plain entry: the application given the
# offscreen platform or handed to a check, shell lines of no window.
while read -r command; do
  configure "add_test(NAME plain COMMAND $command)" >/dev/null ||
    { echo "check-test-tools: add_test of no window ($command) was refused"; exit 1; }
done <<'EOF'
${CMAKE_SOURCE_DIR}/cmake/check-launch.sh $<TARGET_FILE:tavren>
env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:tavren> --help
sh -c "QT_QPA_PLATFORM=offscreen exec /usr/bin/tavren --version"
sh -c "grep -q tavren /etc/hostname || true"
EOF
configure 'add_test(NAME plain COMMAND sh -c "a=1; b=2; exit 0")' >/dev/null || { echo "check-test-tools: a plain add_test was refused"; exit 1; }
grep -qF 'a=1; b=2; exit 0' "$project/build/CTestTestfile.cmake" ||
  { echo "check-test-tools: an argument holding semicolons was split:"; grep plain "$project/build/CTestTestfile.cmake"; exit 1; }
echo "check-test-tools: each missing tool stops CI's configure with its name, and a real-window entry runs under the watched home"
