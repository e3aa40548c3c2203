# The project's version and its release date, read from the latest entry of
# data/changelog (Debian's format), the one place they are written: the
# project, the packages, the AppStream metadata, the man pages and the
# tools' --version all take them from here. Included before project(),
# which is given VELSIDRA_VERSION. Sets
#
#   VELSIDRA_VERSION        the latest entry's version, MAJOR.MINOR.PATCH
#   VELSIDRA_RELEASE_DATE   the date of its sign-off line, YYYY-MM-DD
#
# and stops the configure when the changelog does not start with an entry
# of that form.
set(velsidra_changelog_file ${CMAKE_CURRENT_LIST_DIR}/../data/changelog)
file(STRINGS ${velsidra_changelog_file} velsidra_changelog_lines)
list(GET velsidra_changelog_lines 0 velsidra_changelog_top)
if(NOT velsidra_changelog_top MATCHES "^velsidra \\(([0-9]+\\.[0-9]+\\.[0-9]+)\\) ")
  message(FATAL_ERROR "data/changelog does not start with an entry 'velsidra (MAJOR.MINOR.PATCH) ...': "
                      "${velsidra_changelog_top}")
endif()
set(VELSIDRA_VERSION ${CMAKE_MATCH_1})

# The sign-off line of the first entry: " -- NAME <ADDRESS>  DAY, DD MON YYYY
# HH:MM:SS +ZZZZ".
set(VELSIDRA_RELEASE_DATE)
foreach(line IN LISTS velsidra_changelog_lines)
  if(line MATCHES "^ -- .*>  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    set(day ${CMAKE_MATCH_1})
    set(month_name ${CMAKE_MATCH_2})
    set(year ${CMAKE_MATCH_3})
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    list(FIND months ${month_name} month)
    if(month LESS 0)
      message(FATAL_ERROR "data/changelog: unknown month '${month_name}' in: ${line}")
    endif()
    math(EXPR month "${month} + 1")
    if(month LESS 10)
      set(month 0${month})
    endif()
    string(LENGTH ${day} day_digits)
    if(day_digits EQUAL 1)
      set(day 0${day})
    endif()
    set(VELSIDRA_RELEASE_DATE ${year}-${month}-${day})
    break()
  endif()
endforeach()
if(NOT VELSIDRA_RELEASE_DATE)
  message(FATAL_ERROR "data/changelog: the latest entry has no sign-off line ' -- NAME <ADDRESS>  DATE'")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${velsidra_changelog_file})
