# What `cmake --install` puts under the prefix, and the Debian package CPack
# makes from the same rules.
include(GNUInstallDirs)

# The programs are installed by the folders that build them
# (velsidra_install_program, cmake/install_program.cmake).

# Desktop entry and icons for freedesktop.org desktops (Linux, the BSDs).
if(UNIX AND NOT APPLE)
  install(FILES data/velsidra.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  foreach(size 16 32 48 128 256)
    install(FILES data/icons/hicolor/${size}x${size}/apps/velsidra.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
endif()

# The changelog, in Debian's format. The package's version is its own (no
# Debian revision), so it is a native package in Debian's terms and its
# changelog is changelog.gz, gzipped like the man pages. Its latest entry
# must be this version: a release without its entry stops here.
file(STRINGS data/changelog velsidra_changelog_top LIMIT_COUNT 1)
string(REPLACE "." "\\." velsidra_version_pattern "${PROJECT_VERSION}")
if(NOT velsidra_changelog_top MATCHES "^velsidra \\(${velsidra_version_pattern}\\) ")
  message(FATAL_ERROR "data/changelog does not start with an entry for ${PROJECT_VERSION}: "
                      "${velsidra_changelog_top}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_SOURCE_DIR}/data/changelog)
if(GZIP AND UNIX AND NOT APPLE)
  set(velsidra_changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
  add_custom_command(OUTPUT ${velsidra_changelog}
                     COMMAND ${GZIP} -n -9 -c ${CMAKE_CURRENT_SOURCE_DIR}/data/changelog >
                             ${velsidra_changelog}
                     DEPENDS data/changelog
                     COMMENT "Compressing the changelog")
  add_custom_target(velsidra_changelog ALL DEPENDS ${velsidra_changelog})
  install(FILES ${velsidra_changelog} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velsidra)
endif()

# The copyright file, in Debian's machine-readable format. Its Format line
# names the format by its address, which is taken from dpkg's own copyright
# file (every Debian system has it) instead of being kept here; elsewhere
# the file goes without it.
set(velsidra_copyright_format)
if(EXISTS /usr/share/doc/dpkg/copyright)
  file(STRINGS /usr/share/doc/dpkg/copyright velsidra_copyright_format REGEX "^Format: "
       LIMIT_COUNT 1)
endif()
file(READ data/copyright velsidra_copyright)
if(velsidra_copyright_format)
  set(velsidra_copyright "${velsidra_copyright_format}\n${velsidra_copyright}")
endif()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/copyright.new "${velsidra_copyright}")
configure_file(${CMAKE_CURRENT_BINARY_DIR}/copyright.new ${CMAKE_CURRENT_BINARY_DIR}/copyright
               COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_SOURCE_DIR}/data/copyright)
if(UNIX AND NOT APPLE)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velsidra)
endif()

set(CPACK_PACKAGE_NAME velsidra)
set(CPACK_PACKAGE_VENDOR "Velsidra developers")
set(CPACK_PACKAGE_CONTACT "Velsidra developers <velsidra@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "compare flat and smooth shading on one coloured solid")
set(CPACK_PACKAGE_DESCRIPTION
    "Velsidra shows one coloured solid, a hexagonal prism capped by two pyramids,\n"
    "twice in one window: flat-shaded on the right and smooth-shaded on the left,\n"
    "from identical data. The arrow keys turn the view and w toggles wireframe.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# Runtime dependencies come from dpkg-shlibdeps reading the viewer's own
# links, never from a hand-kept list.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# velsidra-snap starts an Xvfb when there is no display; without one it can
# only fail.
if(VELSIDRA_TOOLS)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xvfb)
endif()
include(CPack)
