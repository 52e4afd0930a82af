# The programs the entries that run in a setting of their own need: a
# virtual X server (xvfb-run), a window manager (openbox) and the mouse and
# keys (xdotool) for the real-window tests; a private session bus, a
# throwaway key ring, python-dbusmock and umockdev for the key-ring, file
# manager, Wi-Fi and USB entries. Without one of them those entries are not
# registered or their tests skip, and on a contributor's machine that is a
# choice; CI (scripts/test) sets QUARN_REQUIRE_TEST_TOOLS, and a missing tool
# stops the configure with its name, so no entry passes having run nothing.
# Also runs as a script (cmake -DQUARN_REQUIRE_TEST_TOOLS=ON -P this file),
# which is how its own check calls it.
function(quarn_find_test_tools)
  set(missing)
  foreach(entry "xvfb-run:the real-window tests" "xdotool:the real-window tests" "openbox:the real-window tests"
                "dbus-daemon:the file manager, Wi-Fi and no-key-ring tests"
                "dbus-run-session:the key-ring tests" "gnome-keyring-daemon:the key-ring tests"
                "umockdev-run:the USB tests")
    string(REPLACE ":" ";" entry "${entry}")
    list(GET entry 0 tool)
    list(GET entry 1 who)
    string(TOUPPER "QUARN_${tool}" variable)
    string(REPLACE "-" "_" variable "${variable}")
    find_program(${variable} ${tool})
    if(NOT ${variable})
      list(APPEND missing "${who} need ${tool}")
    endif()
  endforeach()
  # Debian's interpreter first, as cmake/private-bus.sh takes it: a python3
  # earlier on the PATH may lack the packages.
  if(NOT DEFINED QUARN_PYTHON_CANDIDATES)
    set(QUARN_PYTHON_CANDIDATES /usr/bin/python3 python3)
  endif()
  set(dbusmock 1)
  foreach(candidate IN LISTS QUARN_PYTHON_CANDIDATES)
    unset(python CACHE)
    find_program(python NAMES "${candidate}" NO_CACHE)
    if(python)
      execute_process(COMMAND "${python}" -c "import dbusmock" RESULT_VARIABLE dbusmock OUTPUT_QUIET ERROR_QUIET)
      if(dbusmock EQUAL 0)
        break()
      endif()
    endif()
  endforeach()
  if(NOT dbusmock EQUAL 0)
    list(APPEND missing "the file manager, Wi-Fi and no-key-ring tests need python3 with dbusmock")
  endif()
  if(missing AND QUARN_REQUIRE_TEST_TOOLS)
    list(JOIN missing "; " names)
    message(FATAL_ERROR "${names}: not found on PATH (scripts/setup --tests installs them); "
                        "without them their entries would be missing or pass having run nothing.")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  quarn_find_test_tools()
endif()

# A real-window entry runs the way a contributor's shell would start it, under
# cmake/with-watched-home.sh, which fails it when it wrote into the caller's
# home or XDG folders (Mesa's shader cache ignores HOME, for one). The entry
# itself gives the application its own folders and the X platform. Every such
# entry is made here: add_test refuses one registered any other way.
# Usage: quarn_add_window_test(NAME name COMMAND command args...)
function(quarn_add_window_test)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "NAME" "COMMAND")
  set(QUARN_MAKING_WINDOW_TEST TRUE)
  add_test(NAME ${ARG_NAME} COMMAND "${CMAKE_SOURCE_DIR}/cmake/with-watched-home.sh" ${ARG_COMMAND})
endfunction()

if(NOT CMAKE_SCRIPT_MODE_FILE)
  function(add_test)
    # Each argument as it came: one holding a `;` (a shell command) stays one.
    set(words)
    math(EXPR last "${ARGC} - 1")
    foreach(i RANGE ${last})
      set(word "${ARGV${i}}")
      if(NOT QUARN_MAKING_WINDOW_TEST AND word MATCHES "(^|/)xvfb-run$|/scripts/gui-[^/]*$|/scripts/screenshots[^/]*$")
        message(FATAL_ERROR "Test ${ARGV1} runs a real window (${word}) but was not made by quarn_add_window_test: "
                            "a real-window entry runs under cmake/with-watched-home.sh.")
      endif()
      string(REPLACE ";" "\\;" word "${word}")
      list(APPEND words "${word}")
    endforeach()
    _add_test(${words})
  endfunction()
endif()
