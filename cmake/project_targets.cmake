# A folder of the source tree becomes one static library of all its .cpp files.
function(folder_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(_srcs)
    add_library(${name} STATIC ${_srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# Every *_test.cpp of a test folder becomes one GoogleTest executable; its cases are
# visible to CTest one by one and carry all of the folder's labels, the file's name without
# _test, and the label `threaded` when the file is in RIGVANE_THREADED_TESTS. The
# ThreadSanitizer build makes only those.
function(test_folder)
  cmake_parse_arguments(ARG "" "PREFIX;TIMEOUT" "DEPS;LABELS" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB _support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  foreach(_t ${_tests})
    get_filename_component(_base ${_t} NAME_WE)
    # The file's name is a label too, so that an area runs alone: `ctest -L station` takes
    # every station_*_test, `ctest -L mail` every test with "mail" in its file name.
    string(REGEX REPLACE "_test$" "" _area ${_base})
    set(_labels ${ARG_LABELS} ${_area})
    if(_base IN_LIST RIGVANE_THREADED_TESTS)
      list(APPEND _labels threaded)
    elseif(RIGVANE_TSAN)
      continue()
    endif()
    set(_exe ${ARG_PREFIX}_${_base})
    add_executable(${_exe} ${_t} ${_support})
    set_target_properties(${_exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_include_directories(${_exe} PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    target_compile_definitions(${_exe} PRIVATE TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
      FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/data"
      BIN_DIR="${CMAKE_BINARY_DIR}/bin")
    target_link_libraries(${_exe} PRIVATE ${ARG_DEPS} test_support GTest::gtest GTest::gmock GTest::gtest_main)
    # Cases are listed when the tests run, not after every link: a change in a bottom library
    # relinks many test programs, and listing each then cost a run of it.
    gtest_discover_tests(${_exe} DISCOVERY_TIMEOUT 60 TEST_LIST ${_exe}_CASES DISCOVERY_MODE PRE_TEST
      PROPERTIES TIMEOUT ${ARG_TIMEOUT})
    # PROPERTIES reaches each case as one flat list, so a list value such as LABELS "core;unit"
    # would keep its first item only; the labels are set on the cases once they are known.
    set(_label_file ${CMAKE_CURRENT_BINARY_DIR}/${_exe}_labels.cmake)
    file(WRITE ${_label_file}
         "if(${_exe}_CASES)\n  set_tests_properties(\${${_exe}_CASES} PROPERTIES LABELS \"${_labels}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_label_file})
  endforeach()
endfunction()
