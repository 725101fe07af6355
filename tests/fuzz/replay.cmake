# Outside the fuzzing build, every fuzz target is also built with a small runner that replays
# its corpus (tests/fuzz/corpus/<name>/) as one test, fuzz_replay_<name>, in the first tier and
# under the sanitizers: what a fuzzer found once stays a regression test.
file(GLOB _fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_fuzz.cpp)
foreach(_f ${_fuzzers})
  get_filename_component(_base ${_f} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" _name ${_base})
  set(_exe fuzz_replay_${_name})
  add_executable(${_exe} ${_f} ${CMAKE_CURRENT_LIST_DIR}/replay_main.cpp)
  set_target_properties(${_exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_include_directories(${_exe} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${_exe} PRIVATE farm_app farm_history farm_ops farm_core station_core sim link common)
  add_test(NAME ${_exe} COMMAND ${_exe} ${CMAKE_CURRENT_LIST_DIR}/corpus/${_name})
  set_tests_properties(${_exe} PROPERTIES LABELS "core;fuzz-replay" TIMEOUT 300)
endforeach()
