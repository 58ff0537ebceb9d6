# Checks that each folder of the application uses only what lies below it: run as
#   cmake -DSRC=<app/src> -DSTAMP=<file> -P layers.cmake
# From the bottom: the kit (the command frame, the store's state, the application context, the
# diagnostics ring), the official service (official/: its client and session, and the sign-in
# commands), the shared folders (what several features do with the windows and with recognition),
# the feature folders, and on top the composition (shell/: roles, set-up, routing, the program's
# entry). Below them all lie the data core and the platform, which every folder may use.
# A shared folder uses the kit, the official service and itself. A feature uses those, the shared
# folders and itself, another feature only through a crossing declared below, and never the
# composition. Tests, benchmarks and their helpers may use anything. A source that includes a
# header of a folder above its own, of the other shared folder, or of another feature without a
# crossing, fails the build with the file and the include named; so does a crossing that closes a
# cycle among the features, or one that names a header of no feature.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/layer_includes.cmake)
set(kit kit)
set(official official)
set(shared recognition windows)
set(features capture_shortcut diagnostics feedback files floating reminders selection_capture selection_worker
             settings sync tasks updates)
set(composition shell)
set(helpers bench_support test_support testing)

# The headers of a feature that other features include, as <header>=<the features that may>, each
# with why. A new entry wants a reason that the code cannot meet through the kit or a listener
# (kit/listeners.h, or DataChangeListeners in kit/commands.h), and it must not close a cycle: the
# features that use each other through crossings always lie in one order.
# (The check's table test hands in crossings of its own, space-separated, as CROSSINGS.)
set(crossings
  # While an installer's exit is under way, the capture shortcut and the ball's date setting wait.
  updates/safe_exit.h=capture_shortcut,floating
  # The ball itself: a reminder opens the main window on its task.
  floating/floating.h=reminders
  # The ball records its snapshots in the diagnostics ring as it moves, and gives the report its
  # reader of them.
  diagnostics/diagnostics_commands.h=feedback,floating
  # The application writes out the worker's component, starts the worker and speaks its line
  # protocol; the worker, a process of its own, knows nothing of the application's side.
  selection_worker/protocol.h=selection_capture
  selection_worker/component.h=selection_capture
  # The safe exit waits while a selection card or action is open, and says so there.
  selection_capture/selection_state.h=updates
  selection_capture/snapshot.h=updates
  # A backup names its folder, and a restore answers with the settings, as the settings page does.
  settings/settings_snapshot.h=files
)

if(DEFINED CROSSINGS)
  string(REPLACE " " ";" crossings "${CROSSINGS}")
endif()

file(GLOB folders LIST_DIRECTORIES true RELATIVE ${SRC} ${SRC}/*)
foreach(folder ${folders})
  if(IS_DIRECTORY ${SRC}/${folder} AND NOT folder IN_LIST kit AND NOT folder IN_LIST official
     AND NOT folder IN_LIST shared AND NOT folder IN_LIST features AND NOT folder IN_LIST composition
     AND NOT folder IN_LIST helpers)
    message(FATAL_ERROR "app/src/${folder}/ has no place among the layers: add it to a list in "
                        "desktop/app/layers.cmake (a feature, unless the features use it)")
  endif()
endforeach()

set(wrong "")

# The crossings as edges "user>owner>header", and the first path of edges between two features.
# A crossing is between features: the folders below them need none, and one to or from anything
# else would be a rule the include check never reads.
set(edges "")
foreach(crossing ${crossings})
  if(crossing MATCHES "^([^/=]+)/([^=]+)=(.+)$")
    set(owner ${CMAKE_MATCH_1})
    set(header ${CMAKE_MATCH_1}/${CMAKE_MATCH_2})
    string(REPLACE "," ";" users "${CMAKE_MATCH_3}")
    if(NOT owner IN_LIST features)
      list(APPEND wrong "crossing ${crossing}: ${owner}/ is no feature (a crossing declares one feature's header for others)")
    endif()
    foreach(user ${users})
      if(NOT user IN_LIST features)
        list(APPEND wrong "crossing ${crossing}: ${user} is no feature (a crossing declares one feature's header for others)")
      endif()
      list(APPEND edges "${user}>${owner}>${header}")
    endforeach()
  endif()
endforeach()
function(path_between from to out)
  set(queue ${from})
  set(seen ${from})
  while(queue)
    list(POP_FRONT queue node)
    if(node STREQUAL to)
      set(path ${to})
      set(at ${to})
      while(NOT at STREQUAL from)
        set(at ${parent_${at}})
        list(PREPEND path ${at})
      endwhile()
      list(JOIN path " -> " text)
      set(${out} "${text}" PARENT_SCOPE)
      return()
    endif()
    foreach(edge ${edges})
      if(edge MATCHES "^${node}>([^>]+)>")
        set(next ${CMAKE_MATCH_1})
        if(NOT next IN_LIST seen)
          list(APPEND seen ${next})
          set(parent_${next} ${node})
          list(APPEND queue ${next})
        endif()
      endif()
    endforeach()
  endwhile()
  set(${out} "" PARENT_SCOPE)
endfunction()
# A crossing from one feature to another closes a cycle when the other already reaches the first.
foreach(edge ${edges})
  string(REPLACE ">" ";" parts "${edge}")
  list(GET parts 0 user)
  list(GET parts 1 owner)
  list(GET parts 2 header)
  if(user STREQUAL owner)
    continue()
  endif()
  path_between(${owner} ${user} back)
  if(back)
    set(why "tell the other part through a listener in the kit instead")
    list(APPEND wrong "crossing ${header}=${user} closes a cycle of features: ${user} -> ${back} (${why})")
  endif()
endforeach()

file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/*.h ${SRC}/*.cpp)
list(FILTER files EXCLUDE REGEX "_(test|bench|fuzz)\\.cpp$")
list(FILTER files EXCLUDE REGEX "(^|/)testing/")
foreach(file ${files})
  string(REGEX REPLACE "/.*" "" own "${file}")
  if(own STREQUAL file OR own IN_LIST helpers OR own IN_LIST composition)
    continue()
  endif()
  larkwell_read_includes(${SRC}/${file} includes)
  foreach(entry ${includes})
    string(REGEX REPLACE "^(.*)\\|([^|]*)$" "\\1" line "${entry}")
    string(REGEX REPLACE "^(.*)\\|([^|]*)$" "\\2" header "${entry}")
    string(REGEX REPLACE "/.*" "" used "${header}")
    set(why "")
    if(header STREQUAL "")
      set(why "a header is named by its folder path, without \"..\" or an absolute path")
    elseif(used STREQUAL own OR NOT EXISTS ${SRC}/${header})
      # Only the application's own headers: the core's and the platform's lie below every folder.
      continue()
    elseif(used IN_LIST composition)
      set(why "the composition is above every folder")
    elseif(own IN_LIST kit AND NOT used IN_LIST kit)
      set(why "the kit uses nothing of the application above it")
    elseif(own IN_LIST official AND NOT used IN_LIST kit)
      set(why "the official service uses the kit alone")
    elseif(own IN_LIST shared AND NOT used IN_LIST kit AND NOT used IN_LIST official)
      set(why "a shared folder uses the kit, the official service and itself alone")
    elseif(own IN_LIST features AND used IN_LIST features)
      set(users "")
      foreach(crossing ${crossings})
        if(crossing MATCHES "^${header}=(.*)$")
          string(REPLACE "," ";" users "${CMAKE_MATCH_1}")
        endif()
      endforeach()
      if(NOT own IN_LIST users)
        set(why "another feature's header, not declared for ${own}/ among the crossings in desktop/app/layers.cmake")
      endif()
    elseif(used IN_LIST helpers)
      set(why "the tests' helpers are not part of the program")
    endif()
    if(why)
      list(APPEND wrong "${file}: ${line} (${why})")
    endif()
  endforeach()
endforeach()
larkwell_fail_with_findings("${wrong}"
  "includes against the layers of the application (kit, official service, shared folders, features, shell), listed above")
file(TOUCH ${STAMP})
