# SPDX-License-Identifier: MIT
# Fails when the reference's main page no longer leads a reader to the
# client's page, the testing guide, the error codes and the examples, when any
# of those pages is missing, or when the page no longer links each property of
# the client that it explains to that property's entry.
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
foreach(property AsyncLookup AddressFamily ConnectTimeout ReconnectDelay AutoReconnectMaxInterval
                 AutoReconnectJitter MaxReconnectAttempts OnReconnecting OnReconnectGiveUp SendQueueLimit
                 OnSendBufferFree)
  if(NOT index MATCHES "class=\"el\" href=\"[^\"]*\"[^>]*>kestrune::TSimpleTCPClient::${property}")
    message(FATAL_ERROR "${HTML}/index.html does not link to TSimpleTCPClient::${property}")
  endif()
endforeach()
message(STATUS "The main page links to the client's page, the testing guide, the error codes, the examples "
               "and the properties it explains")
