# Writes the build's identity once at configure time; a rebuild after new
# commits needs a re-configure to pick up the new revision.
set(QUARN_BUILD_NUMBER "0" CACHE STRING "Build number stamped into the identity")
set(QUARN_RELEASE OFF CACHE BOOL "Built by the release pipeline")

find_package(Git QUIET)
set(QUARN_BUILD_SHA "0000000")
set(QUARN_BUILD_DIRTY 0)
if(GIT_FOUND AND EXISTS "${CMAKE_SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --short=7 HEAD
    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}" OUTPUT_VARIABLE _sha
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _shaResult)
  if(_shaResult EQUAL 0 AND _sha)
    set(QUARN_BUILD_SHA "${_sha}")
  endif()
  execute_process(COMMAND "${GIT_EXECUTABLE}" status --porcelain --untracked-files=no
    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}" OUTPUT_VARIABLE _status
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(_status)
    set(QUARN_BUILD_DIRTY 1)
  endif()
endif()

if(DEFINED ENV{CI} AND NOT "$ENV{CI}" STREQUAL "" AND NOT "$ENV{CI}" STREQUAL "false")
  set(QUARN_BUILD_CI 1)
else()
  set(QUARN_BUILD_CI 0)
endif()
if(QUARN_RELEASE)
  set(QUARN_BUILD_RELEASE 1)
else()
  set(QUARN_BUILD_RELEASE 0)
endif()
set(QUARN_BUILD_RUN_ID "$ENV{QUARN_CI_RUN_ID}")
string(TIMESTAMP QUARN_BUILD_DATE "%Y-%m-%dT%H:%M:%SZ" UTC)
# The day of the sources (the manual page's date): the last commit's, else today.
string(TIMESTAMP QUARN_SOURCE_DATE "%Y-%m-%d" UTC)
if(GIT_FOUND AND EXISTS "${CMAKE_SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%cs
    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}" OUTPUT_VARIABLE _day
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _dayResult)
  if(_dayResult EQUAL 0 AND _day MATCHES "^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
    set(QUARN_SOURCE_DATE "${_day}")
  endif()
endif()

configure_file("${CMAKE_SOURCE_DIR}/QuarnCore/Foundation/BuildIdentity.json.in"
  "${CMAKE_BINARY_DIR}/generated/BuildIdentity.json" @ONLY)
file(READ "${CMAKE_BINARY_DIR}/generated/BuildIdentity.json" QUARN_BUILD_IDENTITY_JSON)
configure_file("${CMAKE_SOURCE_DIR}/QuarnCore/Foundation/BuildIdentityData.cpp.in"
  "${CMAKE_BINARY_DIR}/generated/BuildIdentityData.cpp" @ONLY)
