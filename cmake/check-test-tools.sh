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
  printf '%s\n' "$out" | tr -s '\n ' '  ' | grep -q 'quarn_add_window_test: a real-window entry' ||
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
# A script of the checkout that starts the server itself, whatever its name;
# a display given through the entry's environment; generator expressions.
printf '#!/bin/sh\nXvfb :5 -screen 0 640x480x24 &\nexec "$@"\n' >"$project/cmake/own-server.sh"
printf '#!/bin/sh\nset -u\nDISPLAY=:7 "$@"\n' >"$project/cmake/own-display.sh"
printf '#!/bin/sh\nexec "$(dirname "$0")/../scripts/virtual-screen" "$@" # under another name\n' >"$project/cmake/launches.sh"
# One that names the tools only as data stays plain.
cat >"$project/cmake/names-tools.sh" <<'SCRIPT'
#!/bin/sh
tools="Xvfb xvfb-run openbox"
configure 'add_test(NAME x COMMAND /usr/bin/xvfb-run -a true)'
cat <<'LIST'
/usr/bin/xvfb-run -a true
DISPLAY=:99 tavren
LIST
echo 'xvfb-run -a' # Xvfb
SCRIPT
# An entry and what follows it, one command a part of the line between "|".
while read -r body; do
  if out=$(configure "$(printf '%s' "$body" | tr '|' '\n')"); then
    echo "check-test-tools: a real-window entry ($body) was taken as plain"; exit 1
  fi
  printf '%s\n' "$out" | tr -s '\n ' '  ' | grep -q 'quarn_add_window_test: a real-window entry' ||
    { echo "check-test-tools: a real-window entry ($body) said: $out"; exit 1; }
done <<'BODIES'
add_test(NAME bare COMMAND ${CMAKE_SOURCE_DIR}/cmake/own-server.sh true)
add_test(NAME bare COMMAND sh -c "${CMAKE_SOURCE_DIR}/cmake/own-display.sh true")
add_test(NAME bare COMMAND ${CMAKE_SOURCE_DIR}/cmake/launches.sh true)
add_test(NAME bare COMMAND /usr/bin/true) | set_tests_properties(bare PROPERTIES ENVIRONMENT "LANG=C;DISPLAY=:99")
add_test(NAME bare COMMAND /usr/bin/true) | set_property(TEST bare PROPERTY ENVIRONMENT QT_QPA_PLATFORM=xcb)
add_test(NAME bare COMMAND /usr/bin/true) | set_tests_properties(bare PROPERTIES ENVIRONMENT_MODIFICATION "DISPLAY=set::99")
add_test(NAME bare COMMAND $<1:/usr/bin/xvfb-run> -a true)
add_test(NAME bare COMMAND $<IF:$<BOOL:ON>,xvfb-run,true> -a true)
add_test(NAME bare COMMAND env $<$<BOOL:ON>:DISPLAY=:99> $<TARGET_FILE:tavren>)
BODIES
while read -r body; do
  configure "$(printf '%s' "$body" | tr '|' '\n')" >/dev/null || { echo "check-test-tools: a plain entry ($body) was refused"; exit 1; }
done <<'BODIES'
add_test(NAME plain COMMAND ${CMAKE_SOURCE_DIR}/cmake/names-tools.sh)
add_test(NAME plain COMMAND /usr/bin/true) | set_tests_properties(plain PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=C")
quarn_add_window_test(NAME shown COMMAND /usr/bin/true) | set_tests_properties(shown PROPERTIES ENVIRONMENT "DISPLAY=:99")
BODIES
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
