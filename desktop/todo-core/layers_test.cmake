# The layer check of the data core over small trees, one per case: run as
#   cmake -DCHECK=<layers.cmake> -DWORK=<scratch folder> -P layers_test.cmake
# Each tree holds a header in a low, a middle and a high part and the case's one source; the case
# names what the check must say, or "ok".
cmake_minimum_required(VERSION 3.25)

set(tree_headers base/result.h records/task.h store/list.h archive/restore.h)
# name | the source | what it includes (comma-separated) | "ok" or a part of the check's complaint
set(cases
  "a part uses those below it and itself|store/list.cpp|base/result.h,records/task.h,store/list.h,list_rows.h|ok"
  "a part uses one above it|records/task.cpp|store/list.h|records/task.cpp: records/ may not use store/ (#include \"store/list.h\")"
  "a part above reached with ..|records/task.cpp|../store/list.h|records/task.cpp: #include \"../store/list.h\" (a header is named by its folder path"
  "a part above reached with ./|base/result.cpp|./archive/restore.h|base/ may not use archive/"
  "a part above reached by an absolute path|base/result.cpp|/src/store/list.h|without \"..\" or an absolute path"
  "a part above in angle brackets|records/task.cpp|<store/list.h>|records/ may not use store/ (#include <store/list.h>)"
  "the system and libraries in angle brackets|base/result.cpp|<sys/stat.h>,<nlohmann/json.hpp>|ok"
  "a folder that is no part|records/task.cpp|widgets/dial.h|records/ may not use widgets/"
  "every wrong include is listed|records/task.cpp|store/list.h,archive/restore.h|records/ may not use archive/"
  "tests include any part|base/result_test.cpp|archive/restore.h|ok"
  "a folder with no place among the layers|widgets/dial.cpp|base/result.h|todo-core/src/widgets/ has no place among the layers"
)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/layers_test_cases.cmake)
