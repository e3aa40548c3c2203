# What a test or the benchmark may need from this build or this machine,
# and where it finds each: velsidra_test_need(NEED) says what NEED is, and
# harness_paths.h, generated once for the whole build, defines each need the
# build meets, by name, for the programs (velsidra_harness_paths carries
# it). The registration (add_test.cmake) includes this; so does the
# benchmark, which registers no test.
include_guard(GLOBAL)

if(NOT EMSCRIPTEN)
  find_program(VALGRIND valgrind)
  set(VELSIDRA_WINDOWS_ZIP "" CACHE FILEPATH
      "The Windows build's zip (from script/windows) to test under Wine; empty: no windows test")
else()
  find_program(VELSIDRA_NODE node NO_CMAKE_FIND_ROOT_PATH)
  find_program(VELSIDRA_CHROMIUM chromium NO_CMAKE_FIND_ROOT_PATH)
  find_program(VELSIDRA_FIREFOX firefox-esr NO_CMAKE_FIND_ROOT_PATH)
  find_program(VELSIDRA_WEBKIT_DRIVER WebKitWebDriver NO_CMAKE_FIND_ROOT_PATH)
  set(VELSIDRA_COMPARE "" CACHE FILEPATH
      "velsidra-compare from a native build (build/dev or build/tools), for the page's picture tests")
  set(VELSIDRA_SNAP "" CACHE FILEPATH
      "velsidra-snap from a native build (build/dev or build/tools), for the page's sharpness test")
  set(VELSIDRA_KEY_RECORDER "" CACHE FILEPATH
      "velsidra-key-recorder from a native build (build/dev), what freeglut hands the GLUT key test's program")
  set(VELSIDRA_DESKTOP "" CACHE FILEPATH
      "velsidra-desktop from a native build (build/dev or build/tools), the X servers of Firefox and WebKit")
endif()

# For velsidra_test_need: a tool of ours that a native build makes as
# target TOOL, and that the web build, which cannot make it, is given as a
# native build's, in the cache variable VARIABLE.
macro(velsidra_native_tool variable tool)
  if(EMSCRIPTEN)
    set(value "${${variable}}")
    set(hint "(a native build's; script/web --build gives the one in build/tools or build/dev)")
    if(NOT EXISTS "${${variable}}")
      set(has 0)
    endif()
  else()
    set(target ${tool})
  endif()
endmacro()

# What NEED is: the name a program or command knows it by (need_name), its
# path (need_value, generator expressions allowed), whether this build has
# it (need_has, a condition for generator expressions), the target that
# makes it, if any (need_target), and where to get it (need_hint).
function(velsidra_test_need need)
  set(target)
  set(has 1)
  set(hint)
  if(need STREQUAL "viewer")
    set(name VELSIDRA_VIEWER)
    set(target velsidra)
  elseif(need STREQUAL "snap")
    set(name VELSIDRA_SNAP)
    velsidra_native_tool(VELSIDRA_SNAP velsidra-snap)
  elseif(need STREQUAL "desktop")
    # A private Xvfb, and openbox, ready (tools/desktop).
    set(name VELSIDRA_DESKTOP)
    velsidra_native_tool(VELSIDRA_DESKTOP velsidra-desktop)
  elseif(need STREQUAL "key_recorder")
    # The GLUT key test's program on freeglut (tests/glut_keys).
    set(name VELSIDRA_KEY_RECORDER)
    velsidra_native_tool(VELSIDRA_KEY_RECORDER velsidra-key-recorder)
  elseif(need STREQUAL "frame_probe")
    set(name VELSIDRA_FRAME_PROBE)
    set(target velsidra_frame_probe)
  elseif(need STREQUAL "planted_leak")
    # The viewer with a leak of ours planted in it (tests/reliability).
    set(name VELSIDRA_PLANTED_LEAK)
    set(target velsidra_planted_leak)
  elseif(need STREQUAL "reference_test")
    # The reference pictures' test, which the Windows test runs again.
    set(name VELSIDRA_REFERENCE_TEST)
    set(target reference_test)
  elseif(need STREQUAL "dynamic_tls_module")
    set(name VELSIDRA_DYNAMIC_TLS_MODULE)
    set(target velsidra_dynamic_tls_module)
  elseif(need STREQUAL "bench")
    set(name VELSIDRA_BENCH)
    set(target velsidra_bench)
  elseif(need STREQUAL "floor")
    set(name VELSIDRA_FLOOR)
    set(target velsidra_floor)
  elseif(need STREQUAL "frame_cost")
    set(name VELSIDRA_FRAME_COST)
    set(target velsidra_frame_cost)
  elseif(need STREQUAL "valgrind")
    # valgrind cannot run a sanitized program.
    set(name VELSIDRA_VALGRIND)
    set(value "${VALGRIND}")
    set(hint "(script/bootstrap installs it)")
    if(NOT VALGRIND OR VELSIDRA_SANITIZE)
      set(has 0)
    endif()
  elseif(need STREQUAL "windows_zip")
    set(name VELSIDRA_WINDOWS_ZIP)
    set(value "${VELSIDRA_WINDOWS_ZIP}")
    if(NOT VELSIDRA_WINDOWS_ZIP)
      set(has 0)
    endif()
  elseif(need STREQUAL "compare")
    # velsidra-compare, which judges pictures by the reference rule. The web
    # build cannot make it and is given a native build's.
    set(name VELSIDRA_COMPARE)
    velsidra_native_tool(VELSIDRA_COMPARE velsidra-compare)
  elseif(need STREQUAL "node")
    set(name VELSIDRA_NODE)
    set(value "${VELSIDRA_NODE}")
    set(hint "(script/web --build installs it)")
    if(NOT VELSIDRA_NODE)
      set(has 0)
    endif()
  elseif(need STREQUAL "browser" OR need STREQUAL "firefox" OR need STREQUAL "webkit")
    # The engine as found here (browser: Chromium); without one, the tests
    # look where Debian puts it.
    set(variable VELSIDRA_CHROMIUM)
    if(need STREQUAL "firefox")
      set(variable VELSIDRA_FIREFOX)
    elseif(need STREQUAL "webkit")
      set(variable VELSIDRA_WEBKIT_DRIVER)
    endif()
    set(name ${variable})
    set(value "${${variable}}")
    if(NOT ${variable})
      set(has 0)
    endif()
  else()
    message(FATAL_ERROR "velsidra_add_test: no such need '${need}'")
  endif()
  if(target)
    set(value "$<TARGET_FILE:${target}>")
    set(has "$<TARGET_EXISTS:${target}>")
  endif()
  set(need_name ${name} PARENT_SCOPE)
  set(need_value "${value}" PARENT_SCOPE)
  set(need_has "${has}" PARENT_SCOPE)
  set(need_target ${target} PARENT_SCOPE)
  set(need_hint "${hint}" PARENT_SCOPE)
endfunction()

set(velsidra_test_needs viewer snap compare desktop frame_probe planted_leak reference_test
    dynamic_tls_module bench floor frame_cost valgrind windows_zip)

# harness_paths.h: every need this build meets, and where the tests find
# their data, as string literals.
if(NOT EMSCRIPTEN)
  set(paths_header "// Made by cmake/harness_paths.cmake: where this build's tests and benchmark find\n")
  string(APPEND paths_header "// what they run. Each macro is defined only where the build has it.\n")
  string(APPEND paths_header "#ifndef VELSIDRA_HARNESS_PATHS_H\n#define VELSIDRA_HARNESS_PATHS_H\n")
  foreach(need ${velsidra_test_needs})
    velsidra_test_need(${need})
    if(need STREQUAL "windows_zip")
      # Empty without a zip: the Windows test's program is built all the same.
      set(need_has 1)
    endif()
    string(APPEND paths_header "$<${need_has}:#define ${need_name} \"${need_value}\"\n>")
  endforeach()
  string(APPEND paths_header
         "#define VELSIDRA_VALGRIND_SUPPRESSIONS \"${PROJECT_SOURCE_DIR}/tests/valgrind.supp\"\n"
         "#define VELSIDRA_REFERENCE_DIR \"${PROJECT_SOURCE_DIR}/tests/reference\"\n"
         "#define VELSIDRA_WEB_REFERENCE_DIR \"${PROJECT_SOURCE_DIR}/tests/web/reference\"\n"
         "#define VELSIDRA_FRESH_DIR \"${PROJECT_BINARY_DIR}/reference-check\"\n"
         "#define VELSIDRA_WINE_WORK_DIR \"${PROJECT_BINARY_DIR}/tests/windows-under-wine\"\n"
         "#define VELSIDRA_PROJECT_VERSION \"${PROJECT_VERSION}\"\n"
         "#endif\n")
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/harness_paths/harness_paths.h
       CONTENT "${paths_header}")
  add_library(velsidra_harness_paths INTERFACE)
  target_include_directories(velsidra_harness_paths INTERFACE ${PROJECT_BINARY_DIR}/harness_paths)
endif()
