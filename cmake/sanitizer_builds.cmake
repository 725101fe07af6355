# The ThreadSanitizer and fuzzing builds: each lives in a build folder of its own
# (build-tsan/, build-fuzz/) and builds the core libraries with its instrumentation.
if(RIGVANE_TSAN)
  if(RIGVANE_SANITIZE OR RIGVANE_FUZZ)
    message(FATAL_ERROR "RIGVANE_TSAN cannot be combined with RIGVANE_SANITIZE or RIGVANE_FUZZ")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(RIGVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "RIGVANE_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  if(RIGVANE_WITH_GUI)
    message(FATAL_ERROR "RIGVANE_FUZZ builds the core only: add -DRIGVANE_WITH_GUI=OFF")
  endif()
  # Every library is instrumented for coverage; only the fuzz targets link libFuzzer's main().
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
