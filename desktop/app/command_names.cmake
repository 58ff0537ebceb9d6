# Every command name the pages spell is a row of the command table, and only the wrappers in
# services/ spell one: run as
#   cmake -DTABLE=<app/src/shell/router.cpp> -DPAGES=<frontend/src> -P command_names.cmake
# The table is the one list of the commands; a name the pages call that it lacks would only be
# refused at run time, as "command ... not found". A feature calls its commands through the
# wrappers, so that a search for a command finds its one caller. The pages' tests may spell others
# on purpose.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/layer_includes.cmake)
file(READ ${TABLE} table)
string(REGEX MATCHALL "Row{\"larkwell_[a-z_]+\"" rows "${table}")
set(names "")
foreach(row ${rows})
  string(REGEX REPLACE "^Row{\"(.*)\"$" "\\1" name "${row}")
  list(APPEND names ${name})
endforeach()
list(LENGTH names count)
if(count EQUAL 0)
  message(FATAL_ERROR "no rows found in ${TABLE}")
endif()

set(unknown "")
set(unwrapped "")
file(GLOB_RECURSE pages RELATIVE ${PAGES} ${PAGES}/*.ts ${PAGES}/*.tsx)
list(FILTER pages EXCLUDE REGEX "\\.test\\.tsx?$")
foreach(page ${pages})
  file(STRINGS ${PAGES}/${page} lines REGEX "larkwell_")
  foreach(line ${lines})
    string(REGEX MATCHALL "[\"'`]larkwell_[a-z_]+[\"'`]" spelled "${line}")
    foreach(quoted ${spelled})
      string(REGEX REPLACE "^.(.*).$" "\\1" name "${quoted}")
      if(NOT name IN_LIST names)
        list(APPEND unknown "${page}: ${name}")
      endif()
      if(NOT page MATCHES "^services/")
        list(APPEND unwrapped "${page}: ${name}")
      endif()
    endforeach()
  endforeach()
endforeach()
larkwell_fail_with_findings("${unknown}" "commands the pages call that the table in ${TABLE} does not hold, listed above")
larkwell_fail_with_findings("${unwrapped}" "commands called outside the wrappers of ${PAGES}/services, listed above")
message(STATUS "${count} commands in the table; every name the pages call is among them, spelled in services/ alone")
