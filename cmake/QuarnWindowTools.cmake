# The programs the real-window tests run under: a virtual X server
# (xvfb-run), a window manager (openbox) and the mouse and keys (xdotool).
# Without one of them those entries are not registered, and on a
# contributor's machine that is a choice; CI (scripts/test) sets
# QUARN_REQUIRE_WINDOW_TOOLS, and a missing tool stops the configure with
# its name, so no real-window test vanishes from a run that passes.
# Also runs as a script (cmake -DQUARN_REQUIRE_WINDOW_TOOLS=ON -P this file),
# which is how its own check calls it.
function(quarn_find_window_tools)
  set(missing)
  foreach(tool xvfb-run xdotool openbox)
    string(TOUPPER "QUARN_${tool}" variable)
    string(REPLACE "-" "_" variable "${variable}")
    find_program(${variable} ${tool})
    if(NOT ${variable})
      list(APPEND missing ${tool})
    endif()
  endforeach()
  if(missing AND QUARN_REQUIRE_WINDOW_TOOLS)
    list(JOIN missing ", " names)
    message(FATAL_ERROR "The real-window tests need ${names}, not found on PATH "
                        "(scripts/setup --tests installs them); without them their entries would be missing.")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  quarn_find_window_tools()
endif()
