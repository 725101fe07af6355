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
# visible to CTest one by one and carry the folder's labels.
function(test_folder)
  cmake_parse_arguments(ARG "" "PREFIX;TIMEOUT" "DEPS;LABELS" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB _support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  foreach(_t ${_tests})
    get_filename_component(_base ${_t} NAME_WE)
    set(_exe ${ARG_PREFIX}_${_base})
    add_executable(${_exe} ${_t} ${_support})
    set_target_properties(${_exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_include_directories(${_exe} PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    target_compile_definitions(${_exe} PRIVATE TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
      FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/data"
      BIN_DIR="${CMAKE_BINARY_DIR}/bin")
    target_link_libraries(${_exe} PRIVATE ${ARG_DEPS} test_support GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${_exe} DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT})
  endforeach()
endfunction()
