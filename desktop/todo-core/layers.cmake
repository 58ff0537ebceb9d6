# Checks that each part of the data core uses only the parts below it: run as
#   cmake -DSRC=<todo-core/src> -DSTAMP=<file> -P layers.cmake
# A source (tests, benchmarks and fuzz targets aside: they may use any part) that includes a header
# of a part above its own, or a part missing from the list, fails the build with the file and the
# include named.
cmake_minimum_required(VERSION 3.25)
set(layers base json sqlite attachments records repeat secrets settings backup store local archive markdown)

file(GLOB parts LIST_DIRECTORIES true RELATIVE ${SRC} ${SRC}/*)
foreach(part ${parts})
  if(IS_DIRECTORY ${SRC}/${part} AND NOT part STREQUAL "test_support" AND NOT part IN_LIST layers)
    message(FATAL_ERROR "todo-core/src/${part}/ has no place among the layers: add it to the list in "
                        "desktop/todo-core/layers.cmake, above every part it uses")
  endif()
endforeach()

set(allowed "")
foreach(layer ${layers})
  list(APPEND allowed ${layer})
  file(GLOB_RECURSE files ${SRC}/${layer}/*.h ${SRC}/${layer}/*.cpp)
  list(FILTER files EXCLUDE REGEX "_(test|bench|fuzz)\\.cpp$")
  foreach(file ${files})
    file(STRINGS ${file} includes REGEX "^#include \"[a-z_]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"([a-z_]+)/.*" "\\1" used "${line}")
      if(NOT used IN_LIST allowed)
        file(RELATIVE_PATH shown ${SRC} ${file})
        message(FATAL_ERROR "${shown}: ${layer}/ may not use ${used}/ (${line}); the layers, lowest first: ${layers}")
      endif()
    endforeach()
  endforeach()
endforeach()
file(TOUCH ${STAMP})
