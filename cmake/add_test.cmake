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
# in velsidra_test_need, harness_paths.cmake). A program finds each one's
# path in harness_paths.h, generated once for the whole build; a
# command finds it in its environment, under the same name. Each need's
# target is built before the program is. A need this build cannot meet
# stops the configure, but for three: without the Windows zip the program is
# built and not registered, without a browser found here (Chromium, Firefox
# ESR, WebKitWebDriver) the browser tests look where Debian puts it, and
# without the native programs it is given (velsidra-compare and the like)
# the web build's tests that need them fail, saying so, rather than the
# page not being built.
include_guard(GLOBAL)

include(${CMAKE_CURRENT_LIST_DIR}/harness_paths.cmake)
if(NOT EMSCRIPTEN)
  include(GoogleTest)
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
    elseif(need MATCHES "^(compare|snap|desktop|key_recorder)$" AND EMSCRIPTEN AND NOT need_has)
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
