# Checks that each part of the data core uses only the parts below it: run as
#   cmake -DSRC=<todo-core/src> -DSTAMP=<file> -P layers.cmake
# A source (tests, benchmarks and fuzz targets aside: they may use any part) that includes a header
# of a part above its own, or a part missing from the list, fails the build with the file and the
# include named.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/layer_includes.cmake)
set(layers base json sqlite attachments records extraction repeat secrets settings backup store local archive markdown)

file(GLOB parts LIST_DIRECTORIES true RELATIVE ${SRC} ${SRC}/*)
foreach(part ${parts})
  if(IS_DIRECTORY ${SRC}/${part} AND NOT part STREQUAL "test_support" AND NOT part IN_LIST layers)
    message(FATAL_ERROR "todo-core/src/${part}/ has no place among the layers: add it to the list in "
                        "desktop/todo-core/layers.cmake, above every part it uses")
  endif()
endforeach()

set(wrong "")
set(allowed "")
foreach(layer ${layers})
  list(APPEND allowed ${layer})
  file(GLOB_RECURSE files ${SRC}/${layer}/*.h ${SRC}/${layer}/*.cpp)
  list(FILTER files EXCLUDE REGEX "_(test|bench|fuzz)\\.cpp$")
  foreach(file ${files})
    file(RELATIVE_PATH shown ${SRC} ${file})
    larkwell_read_includes(${file} includes)
    foreach(entry ${includes})
      string(REGEX REPLACE "^(.*)\\|([^|]*)$" "\\1" line "${entry}")
      string(REGEX REPLACE "^(.*)\\|([^|]*)$" "\\2" header "${entry}")
      if(header STREQUAL "")
        list(APPEND wrong "${shown}: ${line} (a header is named by its folder path, without \"..\" or an absolute path)")
        continue()
      endif()
      # A header in angle brackets is the core's only when it lies here; one in quotes names a part
      # by its first folder whether or not the header exists.
      if(NOT header MATCHES "/" OR (line MATCHES "include[ \t]*<" AND NOT EXISTS ${SRC}/${header}))
        continue()
      endif()
      string(REGEX REPLACE "/.*" "" used "${header}")
      if(NOT used IN_LIST allowed)
        list(APPEND wrong "${shown}: ${layer}/ may not use ${used}/ (${line})")
      endif()
    endforeach()
  endforeach()
endforeach()
larkwell_fail_with_findings("${wrong}"
  "includes against the layers of the data core, listed above; the layers, lowest first: ${layers}")
file(TOUCH ${STAMP})
