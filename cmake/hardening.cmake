# The flags Debian's dpkg-buildflags gives a package built with hardening=+all: format checks,
# source fortification, a strong stack protector, read-only relocations bound at start, and
# position-independent executables; stack clash and control-flow protection (what later Debian
# releases add) where the compiler has them. Control-flow protection takes effect only where
# the C library's start files carry it too, which Debian 12's do not. Every build that makes
# programs gets them, so the packaged programs are the tested ones. The sanitizer and fuzzing
# builds go without: their instrumentation takes the place of these checks, and fortified
# functions hide accesses from it.
if(RIGVANE_SANITIZE OR RIGVANE_TSAN OR RIGVANE_FUZZ)
  return()
endif()

include(CheckCXXCompilerFlag)
include(CheckPIESupported)

add_compile_options(-Wformat -Werror=format-security -fstack-protector-strong)
foreach(_flag -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "HAVE${_flag}" _have)
  check_cxx_compiler_flag(${_flag} ${_have})
  if(${_have})
    add_compile_options(${_flag})
  endif()
endforeach()
# Fortification needs the optimizer; a debug build would only warn about it.
add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
add_link_options(LINKER:-z,relro LINKER:-z,now)

check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
