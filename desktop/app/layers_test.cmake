# The layer check of the application over small trees, one per case: run as
#   cmake -DCHECK=<layers.cmake> -DWORK=<scratch folder> -P layers_test.cmake
# Each tree holds one header in the kit, the services, the composition, the tests' helpers and
# three features, and the case's one source; the case names what the check must say, or "ok".
cmake_minimum_required(VERSION 3.25)

# name | the source | what it includes (comma-separated) | "ok" or a part of the check's complaint
set(cases
  "a feature uses the kit, the services, itself and the core|tasks/task_commands.cpp|kit/commands.h,services/official_client.h,tasks/task_commands.h,store/list.h|ok"
  "a feature includes the composition|tasks/task_commands.cpp|shell/setup.h|tasks/task_commands.cpp: #include \"shell/setup.h\" (the composition is above every folder)"
  "a feature includes another's header without a crossing|tasks/task_commands.cpp|windows/main_window.h|not declared for tasks/"
  "a declared crossing|reminders/reminder_commands.cpp|floating/floating.h|ok"
  "a crossing declared for other features|reminders/reminder_commands.cpp|windows/main_window.h|reminders/reminder_commands.cpp: #include \"windows/main_window.h\" (another feature's header, not declared for reminders/"
  "a crossing is declared for the features it names|updates/safe_exit.cpp|floating/floating.h,windows/main_window.h|ok"
  "the kit includes a feature|kit/commands.cpp|floating/floating.h|the kit uses nothing of the application above it"
  "the services include a feature|services/official_session.cpp|kit/commands.h,tasks/task_commands.h|the services use the kit alone"
  "the kit includes the services|kit/storage_state.cpp|services/official_client.h|the kit uses nothing"
  "a header reaches up as a source does|windows/window_events.h|shell/router.h|the composition is above every folder"
  "a feature includes the tests' helpers|tasks/task_commands.cpp|test_support/program_run.h|not part of the program"
  "tests and the composition include anything|tasks/task_commands_test.cpp|shell/setup.h,test_support/program_run.h,windows/main_window.h|ok"
  "the composition includes every feature|shell/router.cpp|tasks/task_commands.h,floating/floating.h|ok"
  "a folder with no place among the layers|widgets/dial.cpp|kit/commands.h|app/src/widgets/ has no place among the layers"
)

set(tree_headers kit/commands.h services/official_client.h shell/setup.h shell/router.h test_support/program_run.h
                 tasks/task_commands.h floating/floating.h windows/main_window.h)
set(failures 0)
set(index 0)
foreach(row ${cases})
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 name)
  list(GET row 1 source)
  list(GET row 2 includes)
  list(GET row 3 expected)
  math(EXPR index "${index} + 1")
  set(root ${WORK}/case-${index})
  file(REMOVE_RECURSE ${root})
  foreach(header ${tree_headers})
    file(WRITE ${root}/src/${header} "#pragma once\n")
  endforeach()
  string(REPLACE "," ";" includes "${includes}")
  set(text "")
  foreach(header ${includes})
    string(APPEND text "#include \"${header}\"\n")
  endforeach()
  file(WRITE ${root}/src/${source} "${text}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSRC=${root}/src -DSTAMP=${root}/stamp -P ${CHECK}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(FIND "${out}" "${expected}" found)
  if(expected STREQUAL "ok")
    if(NOT code EQUAL 0 OR NOT EXISTS ${root}/stamp)
      message(NOTICE "FAIL ${name}: the check refused a sound tree:\n${out}")
      math(EXPR failures "${failures} + 1")
    endif()
  elseif(code EQUAL 0 OR EXISTS ${root}/stamp OR found EQUAL -1)
    message(NOTICE "FAIL ${name}: expected the check to fail with \"${expected}\", it said (exit ${code}):\n${out}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${index} cases failed")
endif()
message(STATUS "${index} cases passed")
