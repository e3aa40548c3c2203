# The window as the viewer opens it (title, place and size), read from the
# constants in app/window_setup.h, for what is made from the sources rather
# than compiled with them: the page and the web floor, the man pages. Sets
# velsidra_window_title, velsidra_window_x, velsidra_window_y,
# velsidra_window_width and velsidra_window_height.
set(velsidra_window_header ${PROJECT_SOURCE_DIR}/app/window_setup.h)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${velsidra_window_header})
file(READ ${velsidra_window_header} velsidra_window_text)
if(velsidra_window_text MATCHES "constexpr const char\\* windowTitle = \"([^\"]*)\";")
  set(velsidra_window_title "${CMAKE_MATCH_1}")
else()
  message(FATAL_ERROR "${velsidra_window_header} has no windowTitle = \"...\";")
endif()
foreach(constant windowX windowY windowWidth windowHeight)
  if(NOT velsidra_window_text MATCHES "constexpr int ${constant} = ([0-9]+);")
    message(FATAL_ERROR "${velsidra_window_header} has no ${constant} = <number>;")
  endif()
  set(value ${CMAKE_MATCH_1})
  string(REGEX REPLACE "^window" "" name ${constant})
  string(TOLOWER ${name} name)
  set(velsidra_window_${name} ${value})
endforeach()
unset(velsidra_window_text)

# The same constants for the programs that open or find the viewer's window
# without linking the viewer (velsidra-snap, the benchmark's driver): the
# header only, app/window_setup.h, whose constants need no object file.
add_library(velsidra_window_constants INTERFACE)
target_include_directories(velsidra_window_constants INTERFACE ${PROJECT_SOURCE_DIR}/app)
