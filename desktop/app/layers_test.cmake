# The layer check of the application over small trees, one per case: run as
#   cmake -DCHECK=<layers.cmake> -DWORK=<scratch folder> -P layers_test.cmake
# Each tree holds one header in the kit, the official service, the composition, the tests' helpers,
# each shared folder and three features, and the case's one source; the case names what the check
# must say, or "ok". The check is handed the crossings below in place of its own.
cmake_minimum_required(VERSION 3.25)

set(crossings "floating/floating.h=reminders,updates updates/safe_exit.h=reminders")

# name | the source | what it includes (comma-separated) | "ok" or a part of the check's complaint
set(cases
  "a feature uses the kit, the official service, the shared folders, itself and the core|tasks/task_commands.cpp|kit/commands.h,official/official_client.h,windows/main_window.h,recognition/recognition.h,tasks/task_commands.h,store/list.h|ok"
  "a feature includes the composition|tasks/task_commands.cpp|shell/setup.h|tasks/task_commands.cpp: #include \"shell/setup.h\" (the composition is above every folder)"
  "a feature includes another's header without a crossing|floating/float_drop.cpp|tasks/task_commands.h|not declared for floating/"
  "a declared crossing|reminders/reminder_commands.cpp|floating/floating.h|ok"
  "a crossing declared for other features|tasks/task_commands.cpp|updates/safe_exit.h|tasks/task_commands.cpp: #include \"updates/safe_exit.h\" (another feature's header, not declared for tasks/"
  "a crossing is declared for the features it names|reminders/reminder_commands.cpp|floating/floating.h,updates/safe_exit.h|ok"
  "a shared folder uses the kit, the official service, itself and the core|windows/main_window.cpp|kit/commands.h,official/official_client.h,windows/main_window.h,store/list.h,<platform/app.h>|ok"
  "a shared folder includes a feature|windows/main_window.cpp|floating/floating.h|windows/main_window.cpp: #include \"floating/floating.h\" (a shared folder uses the kit, the official service and itself alone)"
  "a shared folder includes the other|recognition/recognition.cpp|windows/main_window.h|recognition/recognition.cpp: #include \"windows/main_window.h\" (a shared folder uses"
  "a shared folder includes the composition|recognition/recognition.cpp|shell/setup.h|the composition is above every folder"
  "a shared folder includes the tests' helpers|windows/main_window.cpp|test_support/program_run.h|a shared folder uses"
  "the kit includes a feature|kit/commands.cpp|floating/floating.h|the kit uses nothing of the application above it"
  "the kit includes a shared folder|kit/commands.cpp|windows/main_window.h|the kit uses nothing of the application above it"
  "the official service includes a feature|official/official_session.cpp|kit/commands.h,tasks/task_commands.h|the official service uses the kit alone"
  "the official service includes a shared folder|official/official_session.cpp|recognition/recognition.h|the official service uses the kit alone"
  "the kit includes the official service|kit/storage_state.cpp|official/official_client.h|the kit uses nothing"
  "a header reaches up as a source does|windows/window_events.h|shell/router.h|the composition is above every folder"
  "a feature includes the tests' helpers|tasks/task_commands.cpp|test_support/program_run.h|not part of the program"
  "tests and the composition include anything|tasks/task_commands_test.cpp|shell/setup.h,test_support/program_run.h,floating/floating.h|ok"
  "the composition includes every folder|shell/router.cpp|tasks/task_commands.h,floating/floating.h,windows/main_window.h,official/official_client.h|ok"
  "a folder with no place among the layers|widgets/dial.cpp|kit/commands.h|app/src/widgets/ has no place among the layers"
  "another feature's header reached with ..|tasks/task_commands.cpp|../updates/safe_exit.h|tasks/task_commands.cpp: #include \"../updates/safe_exit.h\" (a header is named by its folder path"
  "a declared crossing reached with ..|reminders/reminder_commands.cpp|../floating/floating.h|without \"..\" or an absolute path"
  "the composition reached with ./|tasks/task_commands.cpp|./shell/setup.h|the composition is above every folder"
  "the composition reached by an absolute path|tasks/task_commands.cpp|/src/shell/setup.h|without \"..\" or an absolute path"
  "another feature's header in angle brackets|tasks/task_commands.cpp|<floating/floating.h>|tasks/task_commands.cpp: #include <floating/floating.h> (another feature's header"
  "the platform and the system in angle brackets|tasks/task_commands.cpp|<sys/stat.h>,<platform/app.h>|ok"
  "crossings that run one way|tasks/task_commands.cpp|kit/commands.h|ok|floating/floating.h=tasks,updates updates/safe_exit.h=tasks"
  "two features that cross into each other|tasks/task_commands.cpp|kit/commands.h|crossing updates/safe_exit.h=floating closes a cycle of features: floating -> updates -> floating|floating/floating.h=updates updates/safe_exit.h=floating"
  "a cycle through three features|tasks/task_commands.cpp|kit/commands.h|closes a cycle of features: tasks -> floating -> updates -> tasks|floating/floating.h=tasks updates/safe_exit.h=floating tasks/task_commands.h=updates"
  "a feature's crossing to itself is no cycle|tasks/task_commands.cpp|kit/commands.h|ok|tasks/task_commands.h=tasks"
  "a crossing for a shared folder's header|tasks/task_commands.cpp|kit/commands.h|crossing windows/main_window.h=tasks: windows/ is no feature|windows/main_window.h=tasks"
  "a crossing for a folder that is no feature|tasks/task_commands.cpp|kit/commands.h|crossing floating/floating.h=taks: taks is no feature|floating/floating.h=taks"
)

set(tree_headers kit/commands.h official/official_client.h shell/setup.h shell/router.h test_support/program_run.h
                 tasks/task_commands.h floating/floating.h updates/safe_exit.h windows/main_window.h
                 recognition/recognition.h)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/layers_test_cases.cmake)
