# The layer check of the application over small trees, one per case: run as
#   cmake -DCHECK=<layers.cmake> -DWORK=<scratch folder> -P layers_test.cmake
# Each tree holds one header in the kit, the official service, the composition, the tests' helpers and
# three features, and the case's one source; the case names what the check must say, or "ok". The
# check is handed the crossings below in place of its own.
cmake_minimum_required(VERSION 3.25)

set(crossings "floating/floating.h=reminders,updates windows/main_window.h=updates")

# name | the source | what it includes (comma-separated) | "ok" or a part of the check's complaint
set(cases
  "a feature uses the kit, the official service, itself and the core|tasks/task_commands.cpp|kit/commands.h,official/official_client.h,tasks/task_commands.h,store/list.h|ok"
  "a feature includes the composition|tasks/task_commands.cpp|shell/setup.h|tasks/task_commands.cpp: #include \"shell/setup.h\" (the composition is above every folder)"
  "a feature includes another's header without a crossing|tasks/task_commands.cpp|windows/main_window.h|not declared for tasks/"
  "a declared crossing|reminders/reminder_commands.cpp|floating/floating.h|ok"
  "a crossing declared for other features|reminders/reminder_commands.cpp|windows/main_window.h|reminders/reminder_commands.cpp: #include \"windows/main_window.h\" (another feature's header, not declared for reminders/"
  "a crossing is declared for the features it names|updates/safe_exit.cpp|floating/floating.h,windows/main_window.h|ok"
  "the kit includes a feature|kit/commands.cpp|floating/floating.h|the kit uses nothing of the application above it"
  "the official service includes a feature|official/official_session.cpp|kit/commands.h,tasks/task_commands.h|the official service uses the kit alone"
  "the kit includes the official service|kit/storage_state.cpp|official/official_client.h|the kit uses nothing"
  "a header reaches up as a source does|windows/window_events.h|shell/router.h|the composition is above every folder"
  "a feature includes the tests' helpers|tasks/task_commands.cpp|test_support/program_run.h|not part of the program"
  "tests and the composition include anything|tasks/task_commands_test.cpp|shell/setup.h,test_support/program_run.h,windows/main_window.h|ok"
  "the composition includes every feature|shell/router.cpp|tasks/task_commands.h,floating/floating.h|ok"
  "a folder with no place among the layers|widgets/dial.cpp|kit/commands.h|app/src/widgets/ has no place among the layers"
  "another feature's header reached with ..|tasks/task_commands.cpp|../windows/main_window.h|tasks/task_commands.cpp: #include \"../windows/main_window.h\" (a header is named by its folder path"
  "a declared crossing reached with ..|reminders/reminder_commands.cpp|../floating/floating.h|without \"..\" or an absolute path"
  "the composition reached with ./|tasks/task_commands.cpp|./shell/setup.h|the composition is above every folder"
  "the composition reached by an absolute path|tasks/task_commands.cpp|/src/shell/setup.h|without \"..\" or an absolute path"
  "another feature's header in angle brackets|tasks/task_commands.cpp|<windows/main_window.h>|tasks/task_commands.cpp: #include <windows/main_window.h> (another feature's header"
  "the platform and the system in angle brackets|tasks/task_commands.cpp|<sys/stat.h>,<platform/app.h>|ok"
  "crossings that run one way|tasks/task_commands.cpp|kit/commands.h|ok|floating/floating.h=tasks,windows windows/main_window.h=tasks"
  "two features that cross into each other|tasks/task_commands.cpp|kit/commands.h|crossing windows/main_window.h=floating closes a cycle of features: floating -> windows -> floating|floating/floating.h=windows windows/main_window.h=floating"
  "a cycle through three features|tasks/task_commands.cpp|kit/commands.h|closes a cycle of features: tasks -> floating -> windows -> tasks|floating/floating.h=tasks windows/main_window.h=floating tasks/task_commands.h=windows"
  "a feature's crossing to itself is no cycle|tasks/task_commands.cpp|kit/commands.h|ok|tasks/task_commands.h=tasks"
)

set(tree_headers kit/commands.h official/official_client.h shell/setup.h shell/router.h test_support/program_run.h
                 tasks/task_commands.h floating/floating.h windows/main_window.h)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/layers_test_cases.cmake)
