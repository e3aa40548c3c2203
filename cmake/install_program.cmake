# How a program is installed, by the folder that builds it:
#
#   velsidra_install_program(TARGET COMPONENT)
#
# puts TARGET into bin and its man page (data/TARGET.1.in) into man1, both
# in the install component COMPONENT: viewer (the velsidra package) or
# tools (velsidra-tools; cmake/install.cmake has the packages). Man
# pages are gzipped as Debian ships them: -9, and -n so that no file name or
# time stamp goes inside and the same page always gives the same bytes;
# where there is no gzip (Windows) they are installed as they are. A
# stripped install (cmake --install --strip, and CPack's) also drops the
# program's .comment section, the compilers' version strings, which strip
# leaves and Debian's own packages do not ship.
include_guard(GLOBAL)
include(GNUInstallDirs)
find_program(GZIP gzip)

function(velsidra_install_program target component)
  set(page ${PROJECT_BINARY_DIR}/man/${target}.1)
  configure_file(${PROJECT_SOURCE_DIR}/data/${target}.1.in ${page} @ONLY)
  if(GZIP)
    add_custom_command(OUTPUT ${page}.gz
                       COMMAND ${GZIP} -n -9 -c ${page} > ${page}.gz
                       DEPENDS ${page}
                       COMMENT "Compressing the man page ${target}(1)")
    set(page ${page}.gz)
  endif()
  add_custom_target(${target}_man_page ALL DEPENDS ${page})

  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
  if(UNIX AND NOT APPLE AND CMAKE_OBJCOPY)
    # After install(TARGETS), which strips it first.
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${target}\"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR \"objcopy --remove-section=.comment ${target}: \${status}\")
  endif()
endif()" COMPONENT ${component})
  endif()
endfunction()
