# What `cmake --install` puts under the prefix, and the Debian package CPack
# makes from the same rules.
include(GNUInstallDirs)

install(TARGETS velsidra RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Desktop entry and icons for freedesktop.org desktops (Linux, the BSDs).
if(UNIX AND NOT APPLE)
  install(FILES data/velsidra.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  foreach(size 48 128 256)
    install(FILES data/icons/hicolor/${size}x${size}/apps/velsidra.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
endif()
configure_file(data/velsidra.1.in ${CMAKE_CURRENT_BINARY_DIR}/velsidra.1 @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/velsidra.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Tools built in their own directories (velsidra-snap) are installed too when
# they are part of the build. The check runs once the whole top directory has
# been read, so it does not matter where their add_subdirectory sits.
function(velsidra_install_optional_tools)
  foreach(tool velsidra-snap)
    if(TARGET ${tool})
      install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
  endforeach()
endfunction()
if(CMAKE_VERSION VERSION_LESS 3.19)
  velsidra_install_optional_tools()
else()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL velsidra_install_optional_tools)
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
include(CPack)
