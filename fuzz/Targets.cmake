# The fuzz targets, one call each: the target's name, its file in fuzz/ and
# the sources it runs over. Whoever includes this list defines
# nv_fuzz_target(name sources...) first: fuzz/ builds each target as a
# libFuzzer program, the main build (tests/faults) as a test that replays the
# target's kept inputs in fuzz/corpus/<name>/. scripts/fuzz.sh reads the
# names from here. A new target is added here, and nowhere else.
include(${CMAKE_CURRENT_LIST_DIR}/../plugin/Sources.cmake)
cmake_path(SET NV_FUZZ_ROOT NORMALIZE ${CMAKE_CURRENT_LIST_DIR}/..)
set(NV_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})

# The directory search's name matching.
nv_fuzz_target(wildcard_match ${NV_FUZZ_DIR}/WildcardMatchFuzz.cpp ${NV_FUZZ_ROOT}/platform/files/WildcardMatch.cpp)
# The driver's command-line parser.
nv_fuzz_target(command_line ${NV_FUZZ_DIR}/CommandLineFuzz.cpp ${NV_FUZZ_ROOT}/driver/CCommandLine.cpp ${NV_FUZZ_ROOT}/driver/OptionTable.cpp
               ${NV_FUZZ_ROOT}/driver/JobCount.cpp)
# The command server's execute command and its grammar, over a fake host.
nv_fuzz_target(job_command ${NV_FUZZ_DIR}/JobCommandFuzz.cpp ${NV_FUZZ_DIR}/FakePluginHost.cpp ${NV_PLUGIN_JOB_SOURCES})
# The securing job's reading of a job block, over a fake host.
nv_fuzz_target(job_block ${NV_FUZZ_DIR}/JobBlockFuzz.cpp ${NV_FUZZ_DIR}/FakePluginHost.cpp ${NV_PLUGIN_JOB_SOURCES})
