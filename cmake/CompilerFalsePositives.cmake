# Warnings GCC 12 gives where the code is sound, switched off for the sources
# that draw them alone, so every other source keeps them. A source with
# options of its own compiles outside its folder's unit. GCC 13 gives none of
# these.
# Usage: quarn_gcc12_false_positives(TARGET target [WARNINGS warning...] SOURCES source...)
# Without WARNINGS the sources only compile outside their folder's unit:
# alone they draw nothing, inside it they draw what the others do.
function(quarn_gcc12_false_positives)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "TARGET" "WARNINGS;SOURCES")
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 13 OR NOT TARGET ${ARG_TARGET})
    return()
  endif()
  list(TRANSFORM ARG_SOURCES PREPEND "${CMAKE_SOURCE_DIR}/")
  if(NOT ARG_WARNINGS)
    set_property(SOURCE ${ARG_SOURCES} TARGET_DIRECTORY ${ARG_TARGET} PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
    return()
  endif()
  list(TRANSFORM ARG_WARNINGS PREPEND "-Wno-")
  set_property(SOURCE ${ARG_SOURCES} TARGET_DIRECTORY ${ARG_TARGET} APPEND PROPERTY COMPILE_OPTIONS ${ARG_WARNINGS})
endfunction()

# At -O2 and -O3, libstdc++'s inlined std::string code where a string is put
# together (a literal put before a string, "/" + name; a replace; an insert)
# is taken for a copy past the largest object (-Wstringop-overflow), out of
# the string's bounds (-Warray-bounds) or over itself (-Wrestrict). One copy
# draws one of them; with that one off the same copy draws the next. Each
# source goes without those it was found to draw, one after another, until it
# drew none; which a source draws changes with what is inlined beside it.
set(string_copies stringop-overflow array-bounds restrict)
quarn_gcc12_false_positives(TARGET QuarnCore WARNINGS ${string_copies} SOURCES
  QuarnCore/Card/CardBoard.cpp                       # "/" + name
  QuarnCore/Cloud/CloudFileRecords.cpp               # a separator replaced
  QuarnCore/Import/EPS/EPSContainer.cpp              # a number's text given its missing zero
  QuarnCore/Project/ToolNaming.cpp                   # " " + a word
  QuarnCore/ToolpathEditor/ToolpathEditorRules.cpp)  # "," + an id
quarn_gcc12_false_positives(TARGET QuarnCore WARNINGS stringop-overflow restrict SOURCES
  QuarnCore/Tools/ToolSearch.cpp)                    # a replace
quarn_gcc12_false_positives(TARGET QuarnUI WARNINGS ${string_copies} SOURCES
  QuarnUI/canvas/BaseLayer.cpp                      # "|" + a number, into a key
  QuarnUI/toolpaths/ToolpathToolbar.cpp             # "|" + a count, into a key
  QuarnUI/text/TextSheetModel.cpp)                  # "+" + a number
quarn_gcc12_false_positives(TARGET tavren WARNINGS restrict SOURCES QuarnUI/app/main.cpp)
foreach(bench CrvReadersBench AssistantCoreBench AssistantTurnBench CloudFilesUiBench SheetBench)
  quarn_gcc12_false_positives(TARGET ${bench} WARNINGS restrict SOURCES bench/${bench}.cpp)
endforeach()
# A message put together from literals; a count + " vectors"; "\n" + a file
# name; a fixture's path, the fixtures' folder + a file name.
quarn_gcc12_false_positives(TARGET QuarnCore SOURCES QuarnCore/Buildbotics/Buildbotics.cpp
  QuarnCore/Panels/ContextStripModel.cpp)
quarn_gcc12_false_positives(TARGET QuarnUI SOURCES QuarnUI/account/SignInAgainCard.cpp QuarnUI/model/ExportSave.cpp)
quarn_gcc12_false_positives(TARGET UIShellTests SOURCES
  QuarnUI/tests/Shell/LayersWindowTests.cpp QuarnUI/tests/Shell/LayoutCheckTests.cpp
  QuarnUI/tests/Shell/ShellLaunchTests.cpp QuarnUI/tests/Shell/STEPImportSheetTests.cpp)

# A box's bytes copied into a byte vector just grown for them
# (PictureSamples.h): the copy is taken for one into a region of no size.
quarn_gcc12_false_positives(TARGET FuzzPictureSeeds WARNINGS stringop-overflow stringop-overread SOURCES
  fuzz/MakePictureSeeds.cpp)

# A variant's alternative holding a string, built from one moved in: the
# string's storage is taken as read before it is written.
quarn_gcc12_false_positives(TARGET CloudTests WARNINGS maybe-uninitialized SOURCES
  QuarnCore/tests/Cloud/LiveConnectionTest.cpp QuarnCore/tests/Cloud/LiveEventsClientTest.cpp)
