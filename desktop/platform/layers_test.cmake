# The layer check of the platform over small trees, one per case: run as
#   cmake -DCHECK=<layers.cmake> -DWORK=<scratch folder> -P layers_test.cmake
# Each tree holds a header in every part, in the tests' helpers and in the data core, and the case's
# one source; the case names what the check must say, or "ok".
cmake_minimum_required(VERSION 3.25)

# name | the source | what it includes (comma-separated) | "ok" or a part of the check's complaint
set(cases
  "the interface uses itself, the core and the system|platform/app.cpp|platform/app.h,base/result.h,<sys/stat.h>|ok"
  "the interface includes a host|platform/runner.cpp|platform/headless/headless_app.h|platform/runner.cpp: #include \"platform/headless/headless_app.h\" (the interface, the files of platform/, uses none of its folders)"
  "the interface includes the Linux services|platform/app.cpp|platform/linux/tray.h|the interface, the files of platform/, uses none"
  "the HTTPS client uses the interface|platform/net/https_client.cpp|platform/net/https_client.h,platform/app.h|ok"
  "the HTTPS client includes a host|platform/net/https_client.cpp|platform/headless/routes.h|net/ stands on the interface alone"
  "the headless host uses the interface and the fakes|platform/headless/ipc.cpp|platform/app.h,platform/fakes/recording_services.h,platform/headless/routes.h|ok"
  "the desktop host uses the interface and the Linux services|platform/desktop/desktop_app.cpp|platform/app.h,platform/linux/tray.h,platform/desktop/desktop_app.h|ok"
  "the headless host includes the desktop host|platform/headless/headless_app.cpp|platform/desktop/desktop_app.h|platform/headless/headless_app.cpp: #include \"platform/desktop/desktop_app.h\" (headless/ stands on the interface, fakes/ alone)"
  "the desktop host includes the headless host|platform/desktop/desktop_app.cpp|platform/headless/headless_app.h|desktop/ stands on the interface, linux/ alone"
  "the headless host includes the Linux services|platform/headless/ipc.cpp|platform/linux/tray.h|headless/ stands on the interface, fakes/ alone"
  "the desktop host includes the fakes|platform/desktop/desktop_app.cpp|platform/fakes/recording_services.h|desktop/ stands on"
  "the Linux services include the desktop host|platform/linux/tray.cpp|platform/desktop/desktop_app.h|linux/ stands on the interface alone"
  "the fakes include the headless host|platform/fakes/recording_services.cpp|platform/headless/routes.h|fakes/ stands on the interface alone"
  "a host's header includes the runner|platform/desktop/desktop_host.h|platform/runner/runner.h|platform/desktop/desktop_host.h: #include \"platform/runner/runner.h\" (desktop/ stands on"
  "the runner uses both hosts|platform/runner/runner.cpp|platform/runner/runner.h,platform/headless/headless_app.h,platform/desktop/desktop_app.h,platform/app.h|ok"
  "a folder inside a host is of that host|platform/headless/simulation/clipboard.cpp|platform/fakes/recording_services.h,platform/headless/routes.h|ok"
  "a folder inside a host keeps to its rule|platform/desktop/web_process/extension.cpp|platform/headless/routes.h|platform/desktop/web_process/extension.cpp: #include \"platform/headless/routes.h\" (desktop/ stands on"
  "a host includes the tests' helpers|platform/headless/ipc.cpp|platform/headless/test_support/raw_connection.h|platform/headless/ipc.cpp: #include \"platform/headless/test_support/raw_connection.h\" (the tests' helpers are not part of the program)"
  "the HTTPS client includes the test authority|platform/net/https_client.cpp|testing/test_ca.h|the tests' helpers are not part of the program"
  "tests include anything|platform/headless/headless_app_test.cpp|platform/desktop/desktop_app.h,platform/linux/tray.h,testing/test_ca.h|ok"
  "the tests' helpers include anything|platform/desktop/test_support/page_driver.cpp|platform/headless/headless_app.h,platform/runner/runner.h|ok"
  "a host reached with ..|platform/headless/ipc.cpp|../desktop/desktop_app.h|platform/headless/ipc.cpp: #include \"../desktop/desktop_app.h\" (a header is named by its folder path, without \"..\" or an absolute path)"
  "a host reached by an absolute path|platform/app.cpp|/src/platform/headless/routes.h|without \"..\" or an absolute path"
  "a host reached with ./|platform/app.cpp|./platform/headless/routes.h|the interface, the files of platform/, uses none"
  "a host in angle brackets|platform/app.cpp|<platform/headless/headless_app.h>|platform/app.cpp: #include <platform/headless/headless_app.h> (the interface"
  "a folder with no place among the parts|platform/widgets/dial.cpp|platform/app.h|platform/src/platform/widgets/ has no place among the parts"
)

set(tree_headers platform/app.h platform/net/https_client.h platform/fakes/recording_services.h platform/linux/tray.h
                 platform/headless/headless_app.h platform/headless/routes.h platform/desktop/desktop_app.h
                 platform/runner/runner.h platform/headless/test_support/raw_connection.h testing/test_ca.h
                 base/result.h)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/layers_test_cases.cmake)
