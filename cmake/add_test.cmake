# How every test is registered, in every folder and in the web build:
#
#   velsidra_add_test(NAME
#     [SOURCES file...] [PROGRAM target] [LINK library...]
#     [COMMAND command arg...]
#     [LABELS label...] [TIMEOUT seconds] [ENVIRONMENT VAR=value...]
#     [NEEDS need...])
#
# With SOURCES it builds a GoogleTest program, NAME, whose cases CTest lists
# from the program just before it runs them (listing needs no display); with
# PROGRAM too, the program is called PROGRAM and runs as the one test NAME.
# With COMMAND, NAME runs that command. LABELS and TIMEOUT go on every test
# made, ENVIRONMENT on a command or a PROGRAM test (a GoogleTest program's
# cases take one label and no environment). A command or a PROGRAM test that
# cannot run here prints why and exits 77, which CTest counts as a skip.
#
# NEEDS names what the test uses from this build or this machine (the table
# in velsidra_test_need). A program finds each one's path in
# harness_paths.h, which this file generates once for the whole build; a
# command finds it in its environment, under the same name. Each need's
# target is built before the program is. A need this build cannot meet
# stops the configure, but for three: without the Windows zip the program is
# built and not registered, without a browser found here (Chromium, Firefox
# ESR, WebKitWebDriver) the browser tests look where Debian puts it, and
# without velsidra-compare or velsidra-snap the web build's picture tests
# fail, saying so, rather than the page not being built.
include_guard(GLOBAL)

if(NOT EMSCRIPTEN)
  include(GoogleTest)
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

set(velsidra_test_needs viewer snap compare frame_probe planted_leak reference_test
    dynamic_tls_module bench floor frame_cost valgrind windows_zip)

# harness_paths.h: every need this build meets, and where the tests find
# their data, as string literals.
if(NOT EMSCRIPTEN)
  set(paths_header "// Made by cmake/add_test.cmake: where this build's tests and benchmark find\n")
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

function(velsidra_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PROGRAM;TIMEOUT"
                        "SOURCES;LINK;COMMAND;LABELS;ENVIRONMENT;NEEDS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "velsidra_add_test(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(DEFINED arg_SOURCES AND DEFINED arg_COMMAND)
    message(FATAL_ERROR "velsidra_add_test(${name}): SOURCES or COMMAND, not both")
  endif()
  if(NOT DEFINED arg_SOURCES AND NOT DEFINED arg_COMMAND)
    message(FATAL_ERROR "velsidra_add_test(${name}): SOURCES or COMMAND needed")
  endif()

  set(environment ${arg_ENVIRONMENT})
  set(targets)
  set(register ON)
  foreach(need ${arg_NEEDS})
    velsidra_test_need(${need})
    if(need_target)
      if(NOT TARGET ${need_target})
        message(FATAL_ERROR "velsidra_add_test(${name}) needs ${need}, "
                            "which this build does not make (${need_target})")
      endif()
      list(APPEND targets ${need_target})
    elseif(need STREQUAL "windows_zip" AND NOT need_has)
      # The program still builds, so that it keeps compiling; it runs only
      # when it is given a zip.
      set(register OFF)
    elseif(need MATCHES "^(browser|firefox|webkit)$" AND NOT need_has)
      continue()
    elseif((need STREQUAL "compare" OR need STREQUAL "snap") AND EMSCRIPTEN AND NOT need_has)
      # So that the page can still be built and served without a native
      # build; its picture tests then fail and say what is missing.
      message(STATUS "${name} needs ${need}, which was not found ${need_hint}")
      continue()
    elseif(NOT need_has)
      message(FATAL_ERROR "velsidra_add_test(${name}) needs ${need}, which was not found ${need_hint}")
    endif()
    # A command is told its needs in its environment; a program reads them
    # from harness_paths.h.
    if(DEFINED arg_COMMAND)
      list(APPEND environment "${need_name}=${need_value}")
    endif()
  endforeach()

  if(DEFINED arg_COMMAND)
    add_test(NAME ${name} COMMAND ${arg_COMMAND})
  else()
    set(program ${name})
    if(arg_PROGRAM)
      set(program ${arg_PROGRAM})
    endif()
    add_executable(${program} ${arg_SOURCES})
    target_include_directories(${program} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
    target_link_libraries(${program} PRIVATE ${arg_LINK} velsidra_harness_paths velsidra_warnings)
    if(targets)
      add_dependencies(${program} ${targets})
    endif()
    if(NOT arg_PROGRAM)
      # Each value goes through gtest_discover_tests as one list element.
      list(LENGTH arg_LABELS label_count)
      if(label_count GREATER 1 OR DEFINED arg_ENVIRONMENT)
        message(FATAL_ERROR "velsidra_add_test(${name}): a GoogleTest program's cases take "
                            "one label and no ENVIRONMENT")
      endif()
      set(properties)
      foreach(property LABELS TIMEOUT)
        if(DEFINED arg_${property})
          list(APPEND properties ${property} ${arg_${property}})
        endif()
      endforeach()
      if(properties)
        gtest_discover_tests(${program} DISCOVERY_MODE PRE_TEST PROPERTIES ${properties})
      else()
        gtest_discover_tests(${program} DISCOVERY_MODE PRE_TEST)
      endif()
      return()
    endif()
    if(NOT register)
      return()
    endif()
    add_test(NAME ${name} COMMAND ${program})
  endif()
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
  if(DEFINED arg_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${arg_LABELS}")
  endif()
  if(DEFINED arg_TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${arg_TIMEOUT})
  endif()
  if(DEFINED environment)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
  endif()
endfunction()
