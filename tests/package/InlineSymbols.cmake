# SPDX-License-Identifier: MIT
# Script: installs this build into a scratch prefix and checks that the
# installed headers' inline code links against the installed library alone.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} OUTPUT_QUIET RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "install failed (${result})")
endif()
file(GLOB_RECURSE libraries ${prefix}/libkestrune-net.so)
list(GET libraries 0 library)
get_filename_component(library_dir ${library} DIRECTORY)
execute_process(COMMAND ${CHECK} ${prefix}/include ${library_dir} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the inline-symbol check failed (${result})")
endif()
