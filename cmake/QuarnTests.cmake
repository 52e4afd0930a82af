# Which suites a build compiles and runs. The sanitizer build runs them all;
# CI's optimised pass only needs the suites whose results the optimiser could
# change (byte-exact output, floating-point identity across worker counts),
# which keeps a cold CI run within budget on a small machine.
set(QUARN_TEST_SCOPE "all" CACHE STRING "all, or optimised: only QUARN_OPTIMISED_TEST_SUITES")
set_property(CACHE QUARN_TEST_SCOPE PROPERTY STRINGS all optimised)
set(QUARN_OPTIMISED_TEST_SUITES
  GenerationContextTests GeometryTests LaserTests PostTests ReliefTests SimulationTests
  ToolpathsTests TexturePluginStrategyTests TexturePluginTextureTests)
# Tests of the memory the process holds: under the sanitizers resident memory
# and the heap's books are their allocator's, so they skip there, and the
# optimised pass builds their suites to run these tests alone, one entry a
# suite (<suite>/memory).
set(QUARN_MEMORY_TESTS
  FoundationTests=BulkBlockCache.TheSharedCacheHandsItsGridsBackWhenTheWorkEnds:BulkBlockCache.EveryThreadsContourBuffersGoWhenTheWorkEnds:ProcessMemory.AWorkersFreedBlocksGoBackToTheKernel
  AITests=StreamedTextRoom.IsResidentOnlyWhereTheTextIsWithTheHeapOnHugePages:StreamedTextRoom.TwoRepliesGrowTheProcessByTheirTextWithTheHeapOnHugePages
  UIAssistantTests=AssistantStreamMemory.ATenMegabyteReplyCostsAtMostThreeTimesItsSize:AssistantStreamMemory.ATenMegabyteReplyShownAndRecordedCostsAtMostThreeTimesItsSize:AssistantStreamMemory.TheNextRequestIsHeldOnceWhileItsAnswerStreams
  PlatformImagesTests=GrayImageByRows.OnlyTheNarrowedRowsAreHeldWhileDecoding
  PlatformReadingTests=ReadingGreyPath.APicturePlacedSmallerCostsTheApplicationOnlyThePictureItKeeps
  UIToolpathsTests=ImportUndoMemory.AnUndoneStepAssemblyLeavesAtMostFourTimesItsFileResident)
# The optimised pass builds this target alone: those suites and what they link,
# not the application, the other plug-ins or the benchmarks.
if(QUARN_TEST_SCOPE STREQUAL "optimised")
  add_custom_target(optimised-suites)
endif()

# The memory tests of suite `name` as a --gtest_filter, or nothing.
function(quarn_memory_tests name out)
  set(filter)
  foreach(entry IN LISTS QUARN_MEMORY_TESTS)
    if(entry MATCHES "^${name}=(.+)$")
      set(filter "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out} "${filter}" PARENT_SCOPE)
endfunction()

# Whether the scope builds suite `name`: all of them, or in the optimised
# pass its own suites and those with memory tests.
function(quarn_test_suite_in_scope name out)
  quarn_memory_tests(${name} memory)
  if(QUARN_TEST_SCOPE STREQUAL "all" OR name IN_LIST QUARN_OPTIMISED_TEST_SUITES OR memory)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# How ctest runs a suite. "shards": the suite's executable runs whole, split by
# GoogleTest's own sharding into QUARN_TEST_SHARDS parts, so the process start
# (large static executables; under the sanitizers about half a second of
# relocation, shadow set-up and the leak scan at exit) is paid a few times per
# suite rather than once per test, and tests share their process as GoogleTest
# intends. "cases": one ctest entry per test, to pick single tests with -R.
set(QUARN_TEST_GRANULARITY "shards" CACHE STRING "shards, or cases: one ctest entry per test")
set_property(CACHE QUARN_TEST_GRANULARITY PROPERTY STRINGS shards cases)
set(QUARN_TEST_SHARDS 4 CACHE STRING "ctest entries of a sharded suite when QUARN_TEST_GRANULARITY is shards")
# The suites that are split, each with its CPU-seconds under the sanitizers:
# ctest starts the costliest entries first, so no long one is left running
# alone at the end. Every other suite takes a few seconds and runs as one
# entry: three more process starts and leak scans would cost about what its
# tests do.
set(QUARN_SHARDED_TEST_SUITES
  UIShellTests=380 ReliefTests=112 ToolSyncTests=66 ToolpathsTests=60 UICanvasTests=53 STEPTests=45
  UIPreviewTests=44 LaserTests=34 GeometryTests=30 UIChatTests=28 SimulationTests=23 UIToolpathEditorTests=21
  UIMachineTests=21 PlatformNetworkTests=17 UIAssistantViewsTests=17 UIModelTests=16 UIAssistantTurnTests=13
  UICloudTests=11)

# How many ctest entries suite `name` has, and each one's cost for ctest's order.
function(quarn_test_shards name out_shards out_cost)
  set(shards 1)
  set(cost 0)
  foreach(entry IN LISTS QUARN_SHARDED_TEST_SUITES)
    if(entry MATCHES "^${name}=([0-9]+)$")
      set(shards ${QUARN_TEST_SHARDS})
      math(EXPR cost "${CMAKE_MATCH_1} / ${shards}")
    endif()
  endforeach()
  set(${out_shards} ${shards} PARENT_SCOPE)
  set(${out_cost} ${cost} PARENT_SCOPE)
endfunction()

# Suites whose files still compile one by one: their file-local helpers have
# not yet been given names distinct within the folder.
set(QUARN_TESTS_NOT_UNITY)

# Test code is compiled for a quick build, not for speed: its cost is the
# optimiser working through the test framework's macros (under the
# sanitizers, their instrumentation too, so there it is not optimised at
# all, and has no line tables: a report's lines in the code under test come
# from the libraries' own). The code under test keeps the library's own flags.
# Under the sanitizers test code keeps AddressSanitizer, so a test that reads
# what the code under test freed or overran is caught, but not the undefined-
# behaviour checks: they were 40 % of a test unit's compile, and the
# arithmetic and casts they check are the libraries', which keep them.
function(quarn_test_code_options target)
  target_compile_options(${target} PRIVATE ${QUARN_WARNING_FLAGS})
  if(QUARN_SANITIZE)
    target_compile_options(${target} PRIVATE -O0 -g0 -fno-sanitize=undefined)
  else()
    target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O1>)
  endif()
  target_compile_definitions(${target} PRIVATE QUARN_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/QuarnCore/tests/fixtures")
endfunction()

# Where the window tests put the pictures they take for people to look at: the
# build tree, never the source tree, so a read-only checkout still tests.
set(QUARN_SCREENSHOT_DIR "${CMAKE_BINARY_DIR}/screenshots" CACHE PATH "Folder for the window tests' screenshots")
# Made here: the tests that save pictures only write into it, and which of
# them ctest starts first depends on their cost.
file(MAKE_DIRECTORY "${QUARN_SCREENSHOT_DIR}")

# The main every suite runs: a scratch home for each test program, and a skip
# that tests/allowed-skips.txt does not list fails the program.
if(NOT TARGET quarn_test_main)
  add_library(quarn_test_main STATIC "${CMAKE_SOURCE_DIR}/tests/main/QuarnTestMain.cpp")
  target_link_libraries(quarn_test_main PUBLIC GTest::gtest)
  target_compile_definitions(quarn_test_main PRIVATE QUARN_ALLOWED_SKIPS="${CMAKE_SOURCE_DIR}/tests/allowed-skips.txt")
  target_compile_options(quarn_test_main PRIVATE ${QUARN_WARNING_FLAGS})
  # The main's own verdicts on skips, on cases with a list of their own.
  add_executable(quarn-test-main-checks "${CMAKE_SOURCE_DIR}/tests/main/QuarnTestMain.cpp"
                 "${CMAKE_SOURCE_DIR}/tests/main/MainChecksCases.cpp")
  target_link_libraries(quarn-test-main-checks PRIVATE GTest::gtest)
  target_compile_definitions(quarn-test-main-checks PRIVATE
    QUARN_ALLOWED_SKIPS="${CMAKE_SOURCE_DIR}/tests/main/main-checks-allowed-skips.txt")
  add_test(NAME test-main COMMAND "${CMAKE_SOURCE_DIR}/tests/main/check-test-main.sh"
           $<TARGET_FILE:quarn-test-main-checks>)
  set_tests_properties(test-main PROPERTIES TIMEOUT 60)
  if(TARGET optimised-suites)
    add_dependencies(optimised-suites quarn-test-main-checks)
  endif()
endif()

# One GoogleTest executable per subsystem folder of tests, when the scope wants
# it. WRAPPER names a command that listing and running the tests go through;
# PCH shares the precompiled core test headers; PCH_OWNER instead reuses the
# precompiled header of that target (see quarn_add_test_pch).
function(quarn_add_test_suite name)
  cmake_parse_arguments(ARG "PCH" "WRAPPER;PCH_OWNER" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  quarn_test_suite_in_scope(${name} wanted)
  if(NOT wanted)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  if(QUARN_TEST_SCOPE STREQUAL "optimised")
    add_dependencies(optimised-suites ${name})
  endif()
  if(NOT name IN_LIST QUARN_TESTS_NOT_UNITY)
    quarn_unity_by_folder(${name} ${QUARN_TEST_UNITY_GROUP_SIZE})
  endif()
  quarn_test_code_options(${name})
  if(ARG_PCH_OWNER AND TARGET ${ARG_PCH_OWNER})
    target_precompile_headers(${name} REUSE_FROM ${ARG_PCH_OWNER})
  endif()
  # PCH: the test framework and the standard headers, built once and shared
  # by every suite that asks for it (they all compile with the same flags).
  if(QUARN_PRECOMPILE_HEADERS AND ARG_PCH)
    get_property(owner GLOBAL PROPERTY QUARN_TEST_PCH_OWNER)
    if(owner)
      target_precompile_headers(${name} REUSE_FROM ${owner})
    else()
      target_precompile_headers(${name} PRIVATE "${CMAKE_SOURCE_DIR}/QuarnCore/tests/PrecompiledHeaders.h")
      set_property(GLOBAL PROPERTY QUARN_TEST_PCH_OWNER ${name})
    endif()
  endif()
  if(ARG_WRAPPER)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${ARG_WRAPPER}")
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock quarn_test_main)
  # Built in the optimised pass for its memory tests alone.
  if(QUARN_TEST_SCOPE STREQUAL "optimised" AND NOT name IN_LIST QUARN_OPTIMISED_TEST_SUITES)
    quarn_memory_tests(${name} memory)
    add_test(NAME ${name}/memory COMMAND ${name} --gtest_brief=1 --gtest_filter=${memory})
    set(environment "QUARN_TESTS_MUST_RUN=the memory the optimised program holds" QUARN_TEST_ENTRY=${name}/memory
      ${ARG_ENVIRONMENT})
    set_tests_properties(${name}/memory PROPERTIES TIMEOUT 300 LABELS ${name} ENVIRONMENT "${environment}")
    return()
  endif()
  if(QUARN_TEST_GRANULARITY STREQUAL "cases")
    set(properties TIMEOUT 300)
    if(ARG_ENVIRONMENT)
      list(APPEND properties ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
    list(APPEND properties SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\].*\\(allowed: ")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
    return()
  endif()
  quarn_test_shards(${name} shards cost)
  math(EXPR last "${shards} - 1")
  foreach(shard RANGE ${last})
    add_test(NAME ${name}/${shard} COMMAND ${name} --gtest_brief=1)
    set(environment GTEST_TOTAL_SHARDS=${shards} GTEST_SHARD_INDEX=${shard} QUARN_TEST_ENTRY=${name}/${shard}
      ${ARG_ENVIRONMENT})
    set_tests_properties(${name}/${shard} PROPERTIES TIMEOUT 900 LABELS ${name} COST ${cost}
      ENVIRONMENT "${environment}")
  endforeach()
endfunction()

# A precompiled header for a family of suites whose definitions differ: its
# owner is a target of its own that has only what they all share (their
# libraries, flags and the fixtures folder), since a suite may add
# definitions to the header's but not drop any of them. Returns nothing when
# precompiled headers are off.
function(quarn_add_test_pch owner)
  cmake_parse_arguments(ARG "" "" "HEADERS;LIBS" ${ARGN})
  if(NOT QUARN_PRECOMPILE_HEADERS)
    return()
  endif()
  set(source "${CMAKE_CURRENT_BINARY_DIR}/${owner}.cpp")
  file(CONFIGURE OUTPUT "${source}" CONTENT "// Compiles the precompiled header only.\n")
  add_library(${owner} OBJECT "${source}")
  quarn_test_code_options(${owner})
  target_link_libraries(${owner} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  target_precompile_headers(${owner} PRIVATE ${ARG_HEADERS})
endfunction()
