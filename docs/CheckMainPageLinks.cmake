# SPDX-License-Identifier: MIT
# Fails when the reference's main page no longer leads a reader to the
# client's page, the testing guide, the error codes and the examples, and when
# any of those pages is missing.
# Usage: cmake -DHTML=<build>/docs/html -P CheckMainPageLinks.cmake
file(READ "${HTML}/index.html" index)
foreach(page classkestrune_1_1TSimpleTCPClient.html testing.html error_codes.html examples.html)
  string(FIND "${index}" "href=\"${page}\"" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "${HTML}/index.html does not link to ${page}")
  endif()
  if(NOT EXISTS "${HTML}/${page}")
    message(FATAL_ERROR "${HTML}/index.html links to ${page}, which was not made")
  endif()
endforeach()
message(STATUS "The main page links to the client's page, the testing guide, the error codes and the examples")
