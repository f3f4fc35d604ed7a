# nv_add_test(NAME sources... LIBS libs... LABELS label)
# (one label: the discovered tests take their properties as plain words)
# A GoogleTest program whose tests are registered with CTest one by one.
function(nv_add_test name)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE NV_BIN_DIR="${NV_BIN_DIR}"
                             NV_TEST_BIN_DIR="${CMAKE_BINARY_DIR}/tests/bin"
                             NV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" NV_VERSION="${PROJECT_VERSION}")
  if(ARG_LABELS)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
