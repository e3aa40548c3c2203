# What `cmake --install` puts under the prefix, and the Debian package CPack
# makes from the same rules.
include(GNUInstallDirs)

# Two install components, the two Debian packages, as Debian splits a
# program from its tools:
#
#   viewer  velsidra: the viewer, its man page, desktop entry, icons and
#           AppStream metadata; it needs only GL, GLU and GLUT
#   tools   velsidra-tools: velsidra-snap and its man page, with what they
#           link (X11, XTest, X-Resource, Damage, libpng); needs the viewer
#           it runs, of the same version
#
# The programs are installed by the folders that build them
# (velsidra_install_program, cmake/install_program.cmake), each into its
# component. A plain `cmake --install` installs both.

# The AppStream id. The project owns no domain name, so the id is in
# example.org, the domain reserved for examples (RFC 2606) that the
# package's contact address already uses: it claims no one's name, and
# meets no other project's id but one that makes the same choice. Desktops
# want the desktop entry named after it.
set(VELSIDRA_APP_ID org.example.velsidra)

# Desktop entry, icons and AppStream metadata for freedesktop.org desktops
# (Linux, the BSDs).
if(UNIX AND NOT APPLE)
  install(FILES data/velsidra.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
          RENAME ${VELSIDRA_APP_ID}.desktop COMPONENT viewer)
  foreach(size 16 32 48 128 256)
    install(FILES data/icons/hicolor/${size}x${size}/apps/velsidra.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            COMPONENT viewer)
  endforeach()

  # The metadata takes its summary, categories and keywords from the desktop
  # entry, and its release from the changelog (cmake/version.cmake).
  file(STRINGS data/velsidra.desktop velsidra_desktop_lines)
  foreach(key Comment Categories Keywords)
    set(velsidra_desktop_${key})
    foreach(line IN LISTS velsidra_desktop_lines)
      if(line MATCHES "^${key}=(.*)$")
        set(velsidra_desktop_${key} "${CMAKE_MATCH_1}")
      endif()
    endforeach()
    if(velsidra_desktop_${key} STREQUAL "")
      message(FATAL_ERROR "data/velsidra.desktop has no ${key}")
    endif()
    string(REPLACE "&" "&amp;" value "${velsidra_desktop_${key}}")
    string(REPLACE "<" "&lt;" value "${value}")
    string(REPLACE ">" "&gt;" value "${value}")
    set(velsidra_desktop_${key} "${value}")
  endforeach()
  foreach(list Categories:category Keywords:keyword)
    string(REPLACE ":" ";" list "${list}")
    list(GET list 0 key)
    list(GET list 1 element)
    set(xml)
    foreach(item IN LISTS velsidra_desktop_${key})
      if(NOT item STREQUAL "")
        string(APPEND xml "    <${element}>${item}</${element}>\n")
      endif()
    endforeach()
    set(velsidra_desktop_${key} "${xml}")
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${CMAKE_CURRENT_SOURCE_DIR}/data/velsidra.desktop)
  set(velsidra_metainfo ${CMAKE_CURRENT_BINARY_DIR}/${VELSIDRA_APP_ID}.metainfo.xml)
  configure_file(data/velsidra.metainfo.xml.in ${velsidra_metainfo} @ONLY)
  install(FILES ${velsidra_metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
          COMPONENT viewer)
endif()

# Each package's documentation folder, with the copyright file and the
# changelog in each (Debian wants both in every package).
set(velsidra_doc_folders velsidra:viewer)
if(VELSIDRA_TOOLS)
  list(APPEND velsidra_doc_folders velsidra-tools:tools)
endif()
function(velsidra_install_doc file)
  foreach(folder IN LISTS velsidra_doc_folders)
    string(REPLACE ":" ";" folder "${folder}")
    list(GET folder 0 package)
    list(GET folder 1 component)
    install(FILES ${file} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  endforeach()
endfunction()

# The changelog, in Debian's format, whose latest entry is the version
# (cmake/version.cmake). The packages' version is their own (no Debian
# revision), so they are native packages in Debian's terms and the
# changelog is changelog.gz, gzipped like the man pages.
if(GZIP AND UNIX AND NOT APPLE)
  set(velsidra_changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
  add_custom_command(OUTPUT ${velsidra_changelog}
                     COMMAND ${GZIP} -n -9 -c ${CMAKE_CURRENT_SOURCE_DIR}/data/changelog >
                             ${velsidra_changelog}
                     DEPENDS data/changelog
                     COMMENT "Compressing the changelog")
  add_custom_target(velsidra_changelog ALL DEPENDS ${velsidra_changelog})
  velsidra_install_doc(${velsidra_changelog})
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
  velsidra_install_doc(${CMAKE_CURRENT_BINARY_DIR}/copyright)
endif()

# The Debian packages, one for each component, made by CPack.
set(CPACK_PACKAGE_NAME velsidra)
set(CPACK_PACKAGE_VENDOR "Velsidra developers")
set(CPACK_PACKAGE_CONTACT "Velsidra developers <velsidra@example.org>")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL viewer)
if(VELSIDRA_TOOLS)
  list(APPEND CPACK_COMPONENTS_ALL tools)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# Runtime dependencies come from dpkg-shlibdeps reading each package's own
# programs, never from a hand-kept list.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_VIEWER_PACKAGE_NAME velsidra)
set(CPACK_COMPONENT_VIEWER_DESCRIPTION
    "compare flat and smooth shading on one coloured solid\n"
    "Velsidra shows one coloured solid, a hexagonal prism capped by two pyramids,\n"
    "twice in one window: flat-shaded on the right and smooth-shaded on the left,\n"
    "from identical data. The arrow keys turn the view and w toggles wireframe.")

# velsidra-snap runs the viewer, so the tools need the very same version of
# it. It starts an Xvfb when there is no display; without one it can only
# fail.
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME velsidra-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "velsidra (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_TOOLS_PACKAGE_RECOMMENDS xvfb)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
    "snapshots of the Velsidra viewer's window, on a display or without one\n"
    "velsidra-snap starts the Velsidra viewer, presses the keys it is given in its\n"
    "window and writes what the window then shows as a PNG file. Where there is no\n"
    "display it starts a private Xvfb for the viewer.")
foreach(description VIEWER TOOLS)
  string(REPLACE ";" "" CPACK_COMPONENT_${description}_DESCRIPTION
                 "${CPACK_COMPONENT_${description}_DESCRIPTION}")
endforeach()

# Both tarballs of each package xz-compressed, as Debian's own are: CPack
# writes the control tarball with gzip whatever it is asked, so each
# package is built again from its contents by dpkg-deb
# (cmake/deb_xz.cmake).
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb_xz.cmake)
include(CPack)
