# The programs the entries that run in a setting of their own need: a
# virtual X server (Xvfb, and xauth for its cookie), a window manager
# (openbox) and the mouse and keys (xdotool) for the real-window tests
# (scripts/virtual-screen starts the first two); a private session bus, a
# throwaway key ring, python-dbusmock and umockdev for the key-ring, file
# manager, Wi-Fi and USB entries. Without one of them those entries are not
# registered or their tests skip, and on a contributor's machine that is a
# choice; CI (scripts/test) sets QUARN_REQUIRE_TEST_TOOLS, and a missing tool
# stops the configure with its name, so no entry passes having run nothing.
# Also runs as a script (cmake -DQUARN_REQUIRE_TEST_TOOLS=ON -P this file),
# which is how its own check calls it.
function(quarn_find_test_tools)
  set(missing)
  foreach(entry "Xvfb:the real-window tests" "xauth:the real-window tests" "xdotool:the real-window tests" "openbox:the real-window tests"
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
# home (the password database's as well as HOME: Mesa's shader cache looks
# the user's up) or XDG folders. The entry
# itself gives the application its own folders and the X platform. Every such
# entry is made here: add_test refuses one registered any other way, known by
# what it runs (quarn_runs_real_window).
# Usage: quarn_add_window_test(NAME name COMMAND command args...)
function(quarn_add_window_test)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "NAME" "COMMAND")
  set(QUARN_MAKING_WINDOW_TEST TRUE)
  add_test(NAME ${ARG_NAME} COMMAND "${CMAKE_SOURCE_DIR}/cmake/with-watched-home.sh" ${ARG_COMMAND})
endfunction()

# Whether the words of an entry run a real window, whatever wraps it: a word
# that is a shell line (sh -c "…") is read as one, down to the commands it
# runs. A real window is an X server or a real-window script, a display given
# to what it runs, or the application run as a command (after env, nice and
# their like) without the offscreen platform.
# Usage: quarn_runs_real_window(OUT_VARIABLE word...)
function(quarn_runs_real_window out)
  set(app "(^|/)tavren$|^\\$<TARGET_FILE:tavren>$")
  # The entry's own words first, then each shell line met on the way.
  set(tokens ${ARGN})
  set(lines)
  while(TRUE)
    set(at_command TRUE)
    set(offscreen FALSE)
    foreach(token IN LISTS tokens)
      if(token MATCHES "[ \t]")
        list(APPEND lines "${token}")
      endif()
      if(token MATCHES "(^|/)(xvfb-run|Xvfb|Xephyr)$|/scripts/(virtual-screen|gui-[^/]*|screenshots[^/]*)$|^(DISPLAY|WAYLAND_DISPLAY)=|^QT_QPA_PLATFORM=(xcb|wayland)")
        set(${out} "${token}" PARENT_SCOPE)
        return()
      endif()
      if(token STREQUAL ";")
        set(at_command TRUE)
        set(offscreen FALSE)
      elseif(token MATCHES "^QT_QPA_PLATFORM=(offscreen|minimal)")
        set(offscreen TRUE)
      elseif(at_command AND token MATCHES "${app}")
        if(NOT offscreen)
          set(${out} "${token}" PARENT_SCOPE)
          return()
        endif()
        set(at_command FALSE)
      elseif(at_command AND NOT token MATCHES "^[A-Za-z_][A-Za-z0-9_]*=|^-|^[0-9.]+[smh]?$|(^|/)(env|exec|command|nice|nohup|setsid|stdbuf|timeout|dbus-run-session)$")
        set(at_command FALSE)
      endif()
    endforeach()
    if(NOT lines)
      break()
    endif()
    list(POP_FRONT lines line)
    # Each shell separator starts a command of its own.
    string(REGEX REPLACE "[;&|()`\n]" " ; " line "${line}")
    separate_arguments(tokens UNIX_COMMAND "${line}")
  endwhile()
  set(${out} "" PARENT_SCOPE)
endfunction()

if(NOT CMAKE_SCRIPT_MODE_FILE)
  function(add_test)
    # Each argument as it came: one holding a `;` (a shell command) stays one.
    set(words)
    math(EXPR last "${ARGC} - 1")
    foreach(i RANGE ${last})
      set(word "${ARGV${i}}")
      string(REPLACE ";" "\\;" word "${word}")
      list(APPEND words "${word}")
    endforeach()
    if(NOT QUARN_MAKING_WINDOW_TEST)
      # The command's words, after NAME name COMMAND.
      set(command ${words})
      list(FIND command COMMAND at)
      if(at GREATER -1)
        math(EXPR at "${at} + 1")
        list(SUBLIST command ${at} -1 command)
      endif()
      quarn_runs_real_window(runs ${command})
      if(runs)
        message(FATAL_ERROR "Test ${ARGV1} runs a real window (${runs}) but was not made by quarn_add_window_test: "
                            "a real-window entry runs under cmake/with-watched-home.sh.")
      endif()
    endif()
    _add_test(${words})
  endfunction()
endif()
