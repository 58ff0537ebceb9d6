# cmake -DSOURCE_DIR=... -DBINARY_DIR=... -DCLANGXX=... -DTARGET=... -DSECONDS=... -P run_fuzz.cmake
# Configures and builds the fuzz project with clang, then runs TARGET for SECONDS on a scratch
# corpus seeded from corpus/ (the seeds are read, never written).
if(NOT CLANGXX OR CLANGXX MATCHES "NOTFOUND$")
  message(FATAL_ERROR "clang++ is needed for the fuzz targets (package clang)")
endif()
foreach(var SOURCE_DIR BINARY_DIR CLANGXX TARGET SECONDS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_fuzz.cmake needs -D${var}=")
  endif()
endforeach()

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR} -G Ninja
          -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=${CLANGXX}
  RESULT_VARIABLE status)
if(status)
  message(FATAL_ERROR "configuring the fuzz targets failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} --target ${TARGET} RESULT_VARIABLE status)
if(status)
  message(FATAL_ERROR "building ${TARGET} failed")
endif()

set(scratch ${BINARY_DIR}/corpus-${TARGET})
file(MAKE_DIRECTORY ${scratch})
execute_process(
  COMMAND ${BINARY_DIR}/${TARGET} ${scratch} ${SOURCE_DIR}/corpus
          -max_total_time=${SECONDS} -max_len=8192 -rss_limit_mb=2048 -timeout=10
          -dict=${SOURCE_DIR}/json.dict -artifact_prefix=${BINARY_DIR}/ -print_final_stats=1
  RESULT_VARIABLE status)
if(status)
  message(FATAL_ERROR "${TARGET} found a failure (exit ${status}); the crashing input is in ${BINARY_DIR}")
endif()
