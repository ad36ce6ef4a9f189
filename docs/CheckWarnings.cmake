# SPDX-License-Identifier: MIT
# Fails when Doxygen warned about a header of the network components: every
# public member documented, every parameter named. Other headers' warnings
# stay in the log.
# Usage: cmake -DLOG=<warnings.log> -DHEADERS=<source>/net -P CheckWarnings.cmake
file(STRINGS "${LOG}" lines REGEX "^${HEADERS}/[^/:]*\\.h:")
list(LENGTH lines count)
message(STATUS "Doxygen warnings for net/: ${count}")
if(count GREATER 0)
  list(JOIN lines "\n" text)
  message(FATAL_ERROR "${text}")
endif()
