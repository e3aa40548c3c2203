# Run by CPack after it has made the Debian packages (CPACK_POST_BUILD_SCRIPTS,
# with CPACK_PACKAGE_FILES naming them): each is built again by dpkg-deb from
# its own unpacked contents, with both its control and its data tarball
# compressed with xz, as Debian's packages are (CPack's own writer makes the
# control tarball with gzip only).
#
# What goes in is unchanged: dpkg-deb -R keeps every file's time and mode as
# CPack wrote them (SOURCE_DATE_EPOCH, from script/package), owner and group
# are root's as in CPack's, and dpkg-deb orders the files by name and takes
# the archive's own times from SOURCE_DATE_EPOCH. xz runs in one thread, so
# the bytes do not depend on the machine's number of cores.
find_program(DPKG_DEB dpkg-deb)
if(NOT DPKG_DEB)
  message(FATAL_ERROR "dpkg-deb is needed to xz-compress the packages (dpkg)")
endif()
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND ${DPKG_DEB} --raw-extract ${deb} ${tree} RESULT_VARIABLE status
                  ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb --raw-extract ${deb}: ${error}")
  endif()
  execute_process(COMMAND ${DPKG_DEB} --root-owner-group -Zxz -z6 --threads-max=1
                          --uniform-compression --build ${tree} ${deb}.xz
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb --build ${deb}: ${error}")
  endif()
  file(RENAME ${deb}.xz ${deb})
  file(REMOVE_RECURSE ${tree})
endforeach()
