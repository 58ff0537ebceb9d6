# cmake -DFUZZER=<program> -DSOURCE_DIR=<fuzz/> -DBINARY_DIR=<fuzz build> -DRUNS=<count> -P run_fuzz.cmake
# Runs one fuzz target over the kept corpus (corpus/, read and never written) and then a bounded
# number of new inputs from a fixed seed, so that a run checks the same inputs every time; the long
# runs with fresh seeds are scripts/fuzz.sh.
foreach(var FUZZER SOURCE_DIR BINARY_DIR RUNS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_fuzz.cmake needs -D${var}=")
  endif()
endforeach()
get_filename_component(target ${FUZZER} NAME)
if(NOT EXISTS ${FUZZER})
  message(FATAL_ERROR "${FUZZER} was not built (clang++ is needed for the fuzz targets: package clang)")
endif()

# New inputs go to a scratch folder made empty for every run.
set(scratch ${BINARY_DIR}/corpus-${target})
file(REMOVE_RECURSE ${scratch})
file(MAKE_DIRECTORY ${scratch})
execute_process(
  COMMAND ${FUZZER} ${scratch} ${SOURCE_DIR}/corpus
          -runs=${RUNS} -seed=1 -max_len=8192 -rss_limit_mb=2048 -timeout=10
          -dict=${SOURCE_DIR}/json.dict -artifact_prefix=${BINARY_DIR}/ -print_final_stats=1
  RESULT_VARIABLE status)
if(status)
  message(FATAL_ERROR "${target} found a failure (exit ${status}); the crashing input is in ${BINARY_DIR}")
endif()
