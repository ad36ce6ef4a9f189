# SPDX-License-Identifier: MIT
# The hardening that Debian's packages get from dpkg-buildflags with
# hardening=+all, on every target of a build without sanitizers, so that
# the packages carry it however the build folder was configured (the plain
# `cmake -S . -B build` included): fortified functions (optimised builds
# only, where glibc can apply them), a strong stack protector, stack-clash
# and control-flow protection where the compiler has them, position-
# independent executables, and relocations read-only and bound at start-up
# (full RELRO with BIND_NOW). The sanitizers bring checks of their own that
# these would blur.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

option(KESTRUNE_HARDENING "Build with the hardening flags of Debian's packages" ON)
if(NOT KESTRUNE_HARDENING OR KESTRUNE_SANITIZE OR KESTRUNE_TSAN OR KESTRUNE_FUZZ)
  return()
endif()

check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

set(kestrune_hardening_flags -fstack-protector-strong)
foreach(flag -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "KESTRUNE_HAS${flag}" result)
  check_cxx_compiler_flag(${flag} ${result})
  if(${result})
    list(APPEND kestrune_hardening_flags ${flag})
  endif()
endforeach()
add_compile_options(${kestrune_hardening_flags})

# Flags given from outside (dpkg-buildflags' CPPFLAGS, say) keep their own
# fortification level; two different definitions would be a warning.
string(TOUPPER "${CMAKE_BUILD_TYPE}" kestrune_build_type)
if(NOT "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${kestrune_build_type}}" MATCHES "_FORTIFY_SOURCE")
  add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
endif()

add_link_options(LINKER:-z,relro LINKER:-z,now)
