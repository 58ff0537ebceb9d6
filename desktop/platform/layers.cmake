# Checks that each part of the platform uses only the parts it stands on: run as
#   cmake -DSRC=<platform/src> -DSTAMP=<file> -P layers.cmake
# The parts are the folders of src/platform/, and its own files (the interface the program uses, and
# the services that both hosts share) the part "interface" at the bottom. Above it the HTTPS client
# (net/), the recording services (fakes/) and the Linux desktop services (linux/); the two hosts,
# headless/ (over the fakes) and desktop/ (over the Linux services), side by side, neither using
# the other; and on top the runner (runner/), which chooses a host and runs it. A source (tests,
# benchmarks, fuzz targets and the tests' helpers aside: they may use anything) that includes a
# header of a part it does not stand on, or of the tests' helpers, fails the build with the file and
# the include named; so does a folder that is no part.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/layer_includes.cmake)

# Each part with the parts it uses besides itself.
set(parts interface net fakes linux headless desktop runner)
set(uses_interface "")
set(uses_net interface)
set(uses_fakes interface)
set(uses_linux interface)
set(uses_headless interface fakes)
set(uses_desktop interface linux)
set(uses_runner interface net fakes linux headless desktop)

# The part a path below src/platform/ belongs to ("interface" for the files of src/platform/).
function(part_of path out)
  if(path MATCHES "^([^/]+)/")
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  else()
    set(${out} interface PARENT_SCOPE)
  endif()
endfunction()

file(GLOB folders LIST_DIRECTORIES true RELATIVE ${SRC}/platform ${SRC}/platform/*)
foreach(folder ${folders})
  if(IS_DIRECTORY ${SRC}/platform/${folder} AND (folder STREQUAL "interface" OR NOT folder IN_LIST parts))
    message(FATAL_ERROR "platform/src/platform/${folder}/ has no place among the parts: add it to "
                        "desktop/platform/layers.cmake with the parts it uses")
  endif()
endforeach()

set(wrong "")
file(GLOB_RECURSE files RELATIVE ${SRC}/platform ${SRC}/platform/*.h ${SRC}/platform/*.cpp)
list(FILTER files EXCLUDE REGEX "_(test|bench|fuzz)\\.cpp$")
list(FILTER files EXCLUDE REGEX "(^|/)test_support/")
foreach(file ${files})
  part_of(${file} own)
  larkwell_read_includes(${SRC}/platform/${file} includes)
  foreach(entry ${includes})
    string(REGEX REPLACE "^(.*)\\|([^|]*)$" "\\1" line "${entry}")
    string(REGEX REPLACE "^(.*)\\|([^|]*)$" "\\2" header "${entry}")
    set(why "")
    if(header STREQUAL "")
      set(why "a header is named by its folder path, without \"..\" or an absolute path")
    elseif(header MATCHES "^(test_support|testing)/" OR header MATCHES "^platform/(.+/)?test_support/")
      if(EXISTS ${SRC}/${header})
        set(why "the tests' helpers are not part of the program")
      endif()
    elseif(header MATCHES "^platform/(.+)$" AND EXISTS ${SRC}/${header})
      part_of(${CMAKE_MATCH_1} used)
      if(NOT used STREQUAL own AND NOT used IN_LIST uses_${own})
        set(below "")
        foreach(part ${uses_${own}})
          if(part STREQUAL "interface")
            list(APPEND below "the interface")
          else()
            list(APPEND below "${part}/")
          endif()
        endforeach()
        list(JOIN below ", " below)
        if(own STREQUAL "interface")
          set(why "the interface, the files of platform/, uses none of its folders")
        else()
          set(why "${own}/ stands on ${below} alone")
        endif()
      endif()
    endif()
    if(why)
      list(APPEND wrong "platform/${file}: ${line} (${why})")
    endif()
  endforeach()
endforeach()
larkwell_fail_with_findings("${wrong}"
  "includes against the parts of the platform (interface; net, fakes, linux; headless, desktop; runner), listed above")
file(TOUCH ${STAMP})
