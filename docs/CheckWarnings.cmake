# SPDX-License-Identifier: MIT
# Fails when Doxygen warned about a header of one folder (HEADERS): every
# public member documented, every parameter named. Other headers' warnings
# stay in the log.
# Usage: cmake -DLOG=<warnings.log> -DHEADERS=<source>/include/kestrune/net -P CheckWarnings.cmake
file(STRINGS "${LOG}" lines REGEX "^${HEADERS}/[^/:]*\\.h:")
list(LENGTH lines count)
get_filename_component(folder "${HEADERS}" NAME)
message(STATUS "Doxygen warnings for ${folder}/: ${count}")
if(count GREATER 0)
  list(JOIN lines "\n" text)
  message(FATAL_ERROR "${text}")
endif()
