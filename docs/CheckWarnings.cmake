# SPDX-License-Identifier: MIT
# Fails when Doxygen warned about an installed header (any under HEADERS,
# subfolders included): every public member documented, every parameter and
# return value named. Some warnings about a member's parameters or return
# value carry no file, only `<member name>:1`; since only the headers and the
# guides' Markdown are read, those are the headers' too and count as well.
# Warnings about the guides stay in the log.
# Usage: cmake -DLOG=<warnings.log> -DHEADERS=<source>/include/kestrune -P CheckWarnings.cmake
file(STRINGS "${LOG}" lines REGEX "^(${HEADERS}/.*\\.h|<[^>]*>):[0-9]+: warning:")
list(LENGTH lines count)
file(RELATIVE_PATH folder "${HEADERS}/../.." "${HEADERS}")
message(STATUS "Doxygen warnings for ${folder}/: ${count}")
if(count GREATER 0)
  list(JOIN lines "\n" text)
  message(FATAL_ERROR "${text}")
endif()
