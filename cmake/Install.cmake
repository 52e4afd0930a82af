# What `cmake --install` puts under the prefix, and the Debian package CPack
# makes of it (scripts/package). The plug-ins are static libraries linked into
# the binary, so the binary is the whole program; Qt's own plug-ins come from
# the packages named in the package's dependencies.
include(GNUInstallDirs)

set(QUARN_APP_DATA "${CMAKE_SOURCE_DIR}/QuarnUI/app/data")
set(QUARN_APP_ICON "${CMAKE_SOURCE_DIR}/resources/icons/com.quarn.app.svg")
set(QUARN_INSTALL_STAGE "${CMAKE_BINARY_DIR}/install-data")
# Where the published pages and the README's screenshots are served from; the
# metainfo's screenshots and home page point there.
set(QUARN_PUBLIC_URL "https://tavren.example" CACHE STRING "Address the metainfo's home page and screenshots point to")
set(QUARN_PACKAGE_MAINTAINER "Norvane Software <packages@tavren.example>" CACHE STRING "The package's maintainer")

if(TARGET tavren)
  install(TARGETS tavren RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
endif()
# The reading program is the application's own, not a command: where
# ReadingClient looks for it from bin/.
if(TARGET tavren-reader)
  install(TARGETS tavren-reader RUNTIME DESTINATION "${CMAKE_INSTALL_LIBEXECDIR}/tavren")
endif()
install(FILES "${QUARN_APP_DATA}/com.quarn.app.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${QUARN_APP_DATA}/com.quarn.app.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/mime/packages")
install(FILES "${QUARN_APP_ICON}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
configure_file("${QUARN_APP_DATA}/com.quarn.app.metainfo.xml.in" "${QUARN_INSTALL_STAGE}/com.quarn.app.metainfo.xml" @ONLY)
install(FILES "${QUARN_INSTALL_STAGE}/com.quarn.app.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${CMAKE_SOURCE_DIR}/cmake/package/copyright" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/tavren")

# The theme's fixed sizes, rendered from the one drawing.
find_program(QUARN_RSVG_CONVERT rsvg-convert)
set(icon_outputs)
if(QUARN_RSVG_CONVERT)
  foreach(side 16 24 32 48 64 128 256 512)
    set(png "${QUARN_INSTALL_STAGE}/icons/${side}x${side}/com.quarn.app.png")
    add_custom_command(OUTPUT "${png}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${QUARN_INSTALL_STAGE}/icons/${side}x${side}"
      COMMAND "${QUARN_RSVG_CONVERT}" -w ${side} -h ${side} -o "${png}" "${QUARN_APP_ICON}"
      DEPENDS "${QUARN_APP_ICON}" VERBATIM)
    list(APPEND icon_outputs "${png}")
    install(FILES "${png}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${side}x${side}/apps")
  endforeach()
else()
  message(WARNING "rsvg-convert is missing (librsvg2-bin): only the scalable icon is installed")
endif()

# The manual page and the package's change log, compressed as Debian keeps them.
configure_file("${QUARN_APP_DATA}/tavren.1" "${QUARN_INSTALL_STAGE}/tavren.1" @ONLY)
configure_file("${CMAKE_SOURCE_DIR}/cmake/package/changelog.in" "${QUARN_INSTALL_STAGE}/changelog" @ONLY)
set(gz_outputs)
foreach(doc tavren.1 changelog)
  add_custom_command(OUTPUT "${QUARN_INSTALL_STAGE}/${doc}.gz"
    COMMAND gzip -9nkf "${QUARN_INSTALL_STAGE}/${doc}"
    DEPENDS "${QUARN_INSTALL_STAGE}/${doc}" VERBATIM)
  list(APPEND gz_outputs "${QUARN_INSTALL_STAGE}/${doc}.gz")
endforeach()
install(FILES "${QUARN_INSTALL_STAGE}/tavren.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${QUARN_INSTALL_STAGE}/changelog.gz" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/tavren")
add_custom_target(install-data ALL DEPENDS ${icon_outputs} ${gz_outputs})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavren)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Norvane Software")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "design, toolpaths and machine control for CNC routers and lasers")
set(CPACK_PACKAGE_DESCRIPTION "Tavren lays out a design on a sheet of material, turns it into toolpaths,
shows them in a 3D preview with a cut animation, and saves G-code or runs
the job on a connected hobby CNC router or laser engraver.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}")
set(CPACK_STRIP_FILES ON)
set(CPACK_THREADS 2)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUARN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so dpkg-shlibdeps cannot see them: the X11 and Wayland
# platform plug-ins, the picture formats, and the fonts text outlines are made from.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-image-formats-plugins, fonts-dejavu-core, fonts-urw-base35")
# The desktop, file type and icon databases are refreshed by their own packages'
# triggers, so the package needs no maintainer scripts.
include(CPack)

# The install and the package checked the way a desktop and Debian check
# them, on the optimised build, which is the one users get (CI's release
# pass builds the application for them). A missing checker fails the test:
# a check that cannot run must not vanish from the run.
if(QUARN_BUILD_TESTS AND TARGET tavren AND NOT QUARN_SANITIZE AND NOT QUARN_SANITIZE_THREAD)
  set(checkers)
  foreach(checker desktop-file-validate update-desktop-database xdg-mime gio appstreamcli xmllint lintian dpkg-shlibdeps)
    string(MAKE_C_IDENTIFIER "QUARN_CHECKER_${checker}" variable)
    find_program(${variable} ${checker})
    if(NOT ${variable})
      list(APPEND missing ${checker})
    endif()
  endforeach()
  if(missing)
    string(REPLACE ";" ", " missing "${missing}")
    foreach(test install-layout package)
      add_test(NAME ${test} COMMAND sh -c "echo \"needs ${missing} (scripts/test installs them)\"; exit 1")
      set_tests_properties(${test} PROPERTIES LABELS install)
    endforeach()
  else()
    add_test(NAME install-layout COMMAND "${CMAKE_SOURCE_DIR}/cmake/check-install.sh" "${CMAKE_BINARY_DIR}")
    set_tests_properties(install-layout PROPERTIES LABELS install TIMEOUT 300)
    add_test(NAME package COMMAND "${CMAKE_SOURCE_DIR}/cmake/check-package.sh" "${CMAKE_BINARY_DIR}")
    set_tests_properties(package PROPERTIES LABELS install TIMEOUT 600)
  endif()
endif()
