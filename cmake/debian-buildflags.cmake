# Debian's build flags, for the build a Debian package is made from: the
# compiler and linker flags dpkg-buildflags gives on this machine, read when
# the build is configured, so they follow what the installed dpkg asks for
# (hardening: fortify, stack protector, relro and bindnow, PIE; and the
# file prefix map that keeps build paths out of the programs) instead of a
# copy kept here.
#
# hardening=+all unless DEB_BUILD_MAINT_OPTIONS says otherwise: bindnow is
# not among dpkg's defaults. CMake has no CPPFLAGS, so the preprocessor
# flags (_FORTIFY_SOURCE) go with the compiler's. dpkg-buildflags runs in
# the source folder, the folder its file prefix map is made from.
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT DPKG_BUILDFLAGS)
  message(FATAL_ERROR "VELSIDRA_DEBIAN_BUILDFLAGS is on, but there is no dpkg-buildflags (dpkg-dev)")
endif()
set(velsidra_maint_options "$ENV{DEB_BUILD_MAINT_OPTIONS}")
if(velsidra_maint_options STREQUAL "")
  set(velsidra_maint_options "hardening=+all")
endif()
function(velsidra_dpkg_buildflag name out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=${velsidra_maint_options}"
                          ${DPKG_BUILDFLAGS} --get ${name}
                  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${name} failed (${status})")
  endif()
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()
velsidra_dpkg_buildflag(CXXFLAGS velsidra_deb_cxxflags)
velsidra_dpkg_buildflag(CPPFLAGS velsidra_deb_cppflags)
velsidra_dpkg_buildflag(LDFLAGS velsidra_deb_ldflags)
string(APPEND CMAKE_CXX_FLAGS " ${velsidra_deb_cppflags} ${velsidra_deb_cxxflags}")
string(APPEND CMAKE_EXE_LINKER_FLAGS " ${velsidra_deb_ldflags}")
string(APPEND CMAKE_SHARED_LINKER_FLAGS " ${velsidra_deb_ldflags}")
string(APPEND CMAKE_MODULE_LINKER_FLAGS " ${velsidra_deb_ldflags}")
message(STATUS "Debian build flags (${velsidra_maint_options}): ${velsidra_deb_cppflags} "
               "${velsidra_deb_cxxflags}; linking: ${velsidra_deb_ldflags}")
