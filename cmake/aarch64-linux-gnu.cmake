# Cross-compiling for Debian arm64 (Raspberry Pi-class boards, arm64
# laptops) with Debian's g++-aarch64-linux-gnu:
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake ...
#
# The compiler brings the C and C++ runtime for arm64 (/usr/aarch64-linux-gnu);
# GL, GLU, freeglut and X11 come from an arm64 root of Debian's packages
# unpacked under build/ (script/arm64 makes it), so this machine needs no
# arm64 packages of its own. VELSIDRA_ARM64_ROOT names another root.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

if(NOT VELSIDRA_ARM64_ROOT)
  if(DEFINED ENV{VELSIDRA_ARM64_ROOT})
    set(VELSIDRA_ARM64_ROOT "$ENV{VELSIDRA_ARM64_ROOT}")
  else()
    get_filename_component(VELSIDRA_ARM64_ROOT "${CMAKE_CURRENT_LIST_DIR}/../build/arm64-root"
                           ABSOLUTE)
  endif()
endif()
if(NOT EXISTS "${VELSIDRA_ARM64_ROOT}/usr/include/GL/glut.h")
  message(FATAL_ERROR "no arm64 root with freeglut in ${VELSIDRA_ARM64_ROOT} (script/arm64 makes it)")
endif()
# The checks' test projects read this file again and need the same root.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELSIDRA_ARM64_ROOT)

# Headers and libraries from the root and the compiler's own arm64 tree,
# never the build machine's; programs (pkg-config, gzip) are the build
# machine's.
set(CMAKE_FIND_ROOT_PATH "${VELSIDRA_ARM64_ROOT}" /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CMake's GLUT finder asks pkg-config first; left alone, pkg-config answers
# with the build machine's libglut.
set(ENV{PKG_CONFIG_LIBDIR}
    "${VELSIDRA_ARM64_ROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${VELSIDRA_ARM64_ROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${VELSIDRA_ARM64_ROOT}")

# libglut and libGL need libraries of their own (libX11, libGLX ...) that the
# linker has to find to check the link, though the viewer does not name them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${VELSIDRA_ARM64_ROOT}/usr/lib/aarch64-linux-gnu")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${CMAKE_EXE_LINKER_FLAGS_INIT}")

# The Debian package CPack makes from this build is for arm64.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
