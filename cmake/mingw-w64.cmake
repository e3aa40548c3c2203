# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (packages
# g++-mingw-w64-x86-64-win32 and gcc-mingw-w64-x86-64-win32):
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake ...
#
# The win32 thread model, not posix: the viewer and freeglut start no
# threads, and the posix model builds the compiler's runtime on winpthreads,
# one more DLL (libwinpthread-1.dll) to link statically or ship. With win32
# and a static freeglut the executable imports only DLLs every Windows has
# (KERNEL32, ADVAPI32, msvcrt, USER32, GDI32, OPENGL32, GLU32, WINMM).
# libgcc and libstdc++ are linked statically too, below, so whatever of
# them the program comes to use stays inside the executable.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELSIDRA_MINGW_TRIPLET x86_64-w64-mingw32)
# The explicit -win32 names, so the thread model does not hang on which one
# update-alternatives points the plain names to.
set(CMAKE_C_COMPILER ${VELSIDRA_MINGW_TRIPLET}-gcc-win32)
set(CMAKE_CXX_COMPILER ${VELSIDRA_MINGW_TRIPLET}-g++-win32)
set(CMAKE_RC_COMPILER ${VELSIDRA_MINGW_TRIPLET}-windres)

# The target's own headers and libraries, and the prefixes given in
# CMAKE_PREFIX_PATH (where freeglut is installed: as roots, so they are
# searched as they are); never the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${VELSIDRA_MINGW_TRIPLET} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No libgcc_s_seh-1.dll or libstdc++-6.dll beside the executable.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
