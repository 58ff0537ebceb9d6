# What the layer checks read of a source: every header it includes, as "<line>|<header>", the
# header by the path the compiler looks it up with (quoted or in angle brackets). An include that
# climbs with ".." or names an absolute path would reach a folder behind the checks' backs: it comes
# out as "<line>|" (no header), for the check to refuse.
function(larkwell_read_includes file out)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][^>\"]+[>\"]")
  set(found "")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*" "\\1" header "${line}")
    string(STRIP "${line}" line)
    if(header MATCHES "^/" OR header MATCHES "(^|/)\\.\\.(/|$)")
      set(header "")
    else()
      string(REGEX REPLACE "(^|/)\\./" "\\1" header "${header}")
    endif()
    # ';' would split the list entry
    string(REPLACE ";" "" line "${line}")
    list(APPEND found "${line}|${header}")
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# Ends a check that found something: each finding on a line of its own, then `summary`.
function(larkwell_fail_with_findings findings summary)
  if(findings)
    foreach(line ${findings})
      message(NOTICE "${line}")
    endforeach()
    message(FATAL_ERROR "${summary}")
  endif()
endfunction()

# The checks ask if(EXISTS) of paths under SRC, which CMake defines for full paths alone: a relative
# SRC given by hand would find no header and pass whatever the includes.
if(DEFINED SRC)
  get_filename_component(SRC "${SRC}" ABSOLUTE)
endif()
