# A module is one library from the sources of its folder (sub-folders
# named in EXCLUDE and its tests/ are left out), with Qt's meta-object compiler
# run over it, unity-built by folder.
function(quarn_add_module name)
  cmake_parse_arguments(ARG "" "DIR" "EXCLUDE;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${ARG_DIR}/*.cpp" "${ARG_DIR}/*.h")
  list(FILTER sources EXCLUDE REGEX "^${ARG_DIR}/tests/")
  foreach(sub IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${ARG_DIR}/${sub}/")
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_library(${name} ${QUARN_LIBRARY_KIND} ${sources})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  # Core headers name methods `emit`; Qt's lower-case keywords would expand them away.
  target_compile_definitions(${name} PUBLIC QT_NO_KEYWORDS)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  quarn_unity_by_folder(${name})
endfunction()

# Every sub-folder of DIR holding tests becomes one test executable named
# PREFIX<folder>Tests, run on Qt's offscreen platform. PCH_HEADERS are
# precompiled once for all of them.
function(quarn_add_module_tests prefix)
  cmake_parse_arguments(ARG "" "DIR" "LIBS;PCH_HEADERS" ${ARGN})
  file(GLOB dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS "${ARG_DIR}/*")
  set(pch_owner)
  if(ARG_PCH_HEADERS)
    set(pch_owner ${prefix}TestsPrecompiled)
  endif()
  foreach(dir IN LISTS dirs)
    get_filename_component(folder "${dir}" NAME)
    if(IS_DIRECTORY "${dir}" AND NOT folder STREQUAL "fixtures")
      file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${dir}/*.cpp")
      if(sources AND pch_owner
         AND (QUARN_TEST_SCOPE STREQUAL "all" OR ${prefix}${folder}Tests IN_LIST QUARN_OPTIMISED_TEST_SUITES))
        if(NOT TARGET ${pch_owner})
          quarn_add_test_pch(${pch_owner} HEADERS ${ARG_PCH_HEADERS} LIBS ${ARG_LIBS})
        endif()
      endif()
      if(sources)
        quarn_add_test_suite(${prefix}${folder}Tests SOURCES ${sources} LIBS ${ARG_LIBS}
          PCH_OWNER "${pch_owner}" ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
        if(TARGET ${prefix}${folder}Tests)
          set_target_properties(${prefix}${folder}Tests PROPERTIES AUTOMOC ON)
        endif()
      endif()
    endif()
  endforeach()
endfunction()
