# SPDX-License-Identifier: MIT
# Run by CPack after it has staged the files, before it packs them: the static
# libraries lose their debug information (nineteen twentieths of their size), as
# Debian does with its own -dev packages; the symbols stay, for linking.
file(GLOB_RECURSE archives "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.a")
foreach(archive IN LISTS archives)
  execute_process(COMMAND strip --strip-debug --enable-deterministic-archives "${archive}"
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "strip failed on ${archive}")
  endif()
endforeach()
