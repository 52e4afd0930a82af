# Warnings GCC 12 gives where the code is sound, switched off for the sources
# that draw them alone, so every other source keeps them. A source with
# options of its own compiles outside its folder's unit. GCC 13 gives none of
# these.
# Usage: quarn_gcc12_false_positives(TARGET target WARNINGS warning... SOURCES source...)
function(quarn_gcc12_false_positives)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "TARGET" "WARNINGS;SOURCES")
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 13 OR NOT TARGET ${ARG_TARGET})
    return()
  endif()
  list(TRANSFORM ARG_SOURCES PREPEND "${CMAKE_SOURCE_DIR}/")
  list(TRANSFORM ARG_WARNINGS PREPEND "-Wno-")
  set_property(SOURCE ${ARG_SOURCES} TARGET_DIRECTORY ${ARG_TARGET} APPEND PROPERTY COMPILE_OPTIONS ${ARG_WARNINGS})
endfunction()

# At -O2 and -O3, libstdc++'s inlined std::string code where a string is put
# together (a literal put before a string, "/" + name; a replace; an insert)
# is taken for a copy past the largest object, out of the string's bounds or
# over itself. Which of the three a source draws
# changes with what is inlined beside it, so such a source goes without the
# three.
set(string_copies stringop-overflow array-bounds restrict)
quarn_gcc12_false_positives(TARGET QuarnCore WARNINGS ${string_copies} SOURCES
  QuarnCore/Buildbotics/Buildbotics.cpp              # a message put together from literals
  QuarnCore/Card/CardBoard.cpp                       # "/" + name
  QuarnCore/Cloud/CloudFileRecords.cpp               # a separator replaced
  QuarnCore/Import/EPS/EPSContainer.cpp              # a number's text given its missing zero
  QuarnCore/Panels/ContextStripModel.cpp             # a count + " vectors"
  QuarnCore/Project/ToolNaming.cpp                   # " " + a word
  QuarnCore/ToolpathEditor/ToolpathEditorRules.cpp   # "," + an id
  QuarnCore/Tools/TavrenLinks.cpp                    # a replace
  QuarnCore/Tools/ToolSearch.cpp                     # a replace
  QuarnCore/Tracing/GrayImage.cpp)                   # a message put together from literals
quarn_gcc12_false_positives(TARGET QuarnUI WARNINGS ${string_copies} SOURCES
  QuarnUI/account/SignInAgainCard.cpp               # a message put together from literals
  QuarnUI/canvas/BaseLayer.cpp                      # "|" + a number, into a key
  QuarnUI/toolpaths/ToolpathToolbar.cpp             # "|" + a count, into a key
  QuarnUI/model/ExportSave.cpp                      # "\n" + a file name
  QuarnUI/text/TextSheetModel.cpp)                  # "+" + a number
quarn_gcc12_false_positives(TARGET tavren WARNINGS ${string_copies} SOURCES QuarnUI/app/main.cpp)
# A fixture's path: the fixtures' folder + a file name.
quarn_gcc12_false_positives(TARGET UIShellTests WARNINGS ${string_copies} SOURCES
  QuarnUI/tests/Shell/LayersWindowTests.cpp QuarnUI/tests/Shell/LayoutCheckTests.cpp
  QuarnUI/tests/Shell/ShellLaunchTests.cpp QuarnUI/tests/Shell/STEPImportSheetTests.cpp)
foreach(bench CrvReadersBench AssistantCoreBench AssistantTurnBench CloudFilesUiBench SheetBench)
  quarn_gcc12_false_positives(TARGET ${bench} WARNINGS ${string_copies} SOURCES bench/${bench}.cpp)
endforeach()

# A box's bytes copied into a byte vector just grown for them
# (PictureSamples.h): the copy is taken for one into a region of no size.
quarn_gcc12_false_positives(TARGET FuzzPictureSeeds WARNINGS stringop-overflow stringop-overread SOURCES
  fuzz/MakePictureSeeds.cpp)

# A variant's alternative holding a string, built from one moved in: the
# string's storage is taken as read before it is written.
quarn_gcc12_false_positives(TARGET CloudTests WARNINGS maybe-uninitialized SOURCES
  QuarnCore/tests/Cloud/LiveConnectionTest.cpp QuarnCore/tests/Cloud/LiveEventsClientTest.cpp)
