# Checks that each folder of the application uses only what lies below it: run as
#   cmake -DSRC=<app/src> -DSTAMP=<file> -P layers.cmake
# From the bottom: the kit (the command frame, the store's state, the application context, the
# diagnostics ring), the official service (official/: its client and session, and the sign-in
# commands), the feature folders, and on top the composition (shell/: roles, set-up, routing, the
# program's entry). Below them all lie the data core and the platform, which every folder may use.
# A feature uses the kit, the official service and itself, another feature only through a
# crossing declared below, and never the composition. Tests, benchmarks and their helpers may
# use anything. A source that includes a header of a folder above its own, or of another feature
# without a crossing, fails the build with the file and the include named; so does a crossing
# that closes a cycle among the features.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/layer_includes.cmake)
set(kit kit)
set(official official)
set(features capture_shortcut diagnostics feedback files floating recognition reminders selection_capture
             selection_worker settings sync tasks updates windows)
set(composition shell)
set(helpers bench_support test_support testing)

# The headers of a feature that other features include, as <header>=<the features that may>, each
# with why. A new entry wants a reason that the code cannot meet through the kit or a listener
# (kit/listeners.h, or DataChangeListeners in kit/commands.h), and it must not close a cycle: the
# features that use each other through crossings always lie in one order.
# (The check's table test hands in crossings of its own, space-separated, as CROSSINGS.)
set(crossings
  # The capture shortcut recognises a copied selection as the clipboard recognition does: the
  # same capture, route, busy mark and log.
  recognition/clipboard_capture.h=capture_shortcut
  recognition/recognition.h=capture_shortcut
  recognition/recognition_busy.h=capture_shortcut,selection_capture
  recognition/recognition_log.h=capture_shortcut
  # The selection card's recognition goes to the official extraction.
  recognition/official_extraction.h=selection_capture
  # Pictures are written as PNG one way: feedback's screenshots and what is dropped on the ball.
  recognition/clipboard_attachments.h=feedback,floating
  # While an installer's exit is under way, the capture shortcut and the ball's date setting wait.
  updates/safe_exit.h=capture_shortcut,floating
  # The main window is brought forward from the ball, its menu, feedback, the selection card and
  # the safe exit.
  windows/main_window.h=feedback,floating,selection_capture,updates
  # The ball's menu pins the main window and sets the panels' opacity.
  windows/window_flags.h=floating
  # The ball's position is kept in the files beside the main window's geometry, and the ball picks
  # its monitor as the main window does.
  windows/placement_files.h=floating
  windows/monitors.h=floating,selection_capture
  # The popups (the ball's and the tray's menu, the selection toolbar, card and receipt) are placed
  # in a monitor's work area by one file's rules, on the monitor found one way.
  windows/popup_placement.h=floating,selection_capture
  # The small transparent windows (the ball's menu, the selection toolbar, card and receipt) are cut
  # to what their pages paint one way.
  windows/window_shape.h=floating,selection_capture
  # The safe exit saves the main window's geometry first.
  windows/window_geometry.h=updates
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
     AND NOT folder IN_LIST features AND NOT folder IN_LIST composition AND NOT folder IN_LIST helpers)
    message(FATAL_ERROR "app/src/${folder}/ has no place among the layers: add it to a list in "
                        "desktop/app/layers.cmake (a feature unless the kit or the official service)")
  endif()
endforeach()

set(wrong "")

# The crossings as edges "user>owner>header", and the first path of edges between two features.
set(edges "")
foreach(crossing ${crossings})
  if(crossing MATCHES "^([^/=]+)/([^=]+)=(.+)$")
    set(owner ${CMAKE_MATCH_1})
    set(header ${CMAKE_MATCH_1}/${CMAKE_MATCH_2})
    string(REPLACE "," ";" users "${CMAKE_MATCH_3}")
    foreach(user ${users})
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
  "includes against the layers of the application (kit, official service, features, shell), listed above")
file(TOUCH ${STAMP})
