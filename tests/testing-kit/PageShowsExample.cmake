# SPDX-License-Identifier: MIT
# Script: fails when docs/testing.md no longer shows one of the example's
# files as it is.
file(READ ${PAGE} page)
foreach(name IN ITEMS LineClient.h LineClient.cpp LineClientTest.cpp CMakeLists.txt)
  file(READ ${EXAMPLE}/${name} text)
  string(FIND "${page}" "${text}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "${PAGE} does not show ${name} as it is in ${EXAMPLE}")
  endif()
endforeach()
