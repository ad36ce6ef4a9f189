# SPDX-License-Identifier: MIT
# A certificate authority (TestPki.h) and a TLS server in memory
# (MemoryTlsServer.h) as a library of their own: the TLS tests, the client's
# TLS tests and the benchmark's TLS rows use it, so each folder that needs it
# includes this file; the first defines the target (the benchmark is built
# without the tests too).
include_guard(GLOBAL)
add_library(kestrune_test_pki STATIC ${CMAKE_CURRENT_LIST_DIR}/TestPki.cpp ${CMAKE_CURRENT_LIST_DIR}/MemoryTlsServer.cpp)
target_include_directories(kestrune_test_pki PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(kestrune_test_pki PUBLIC kestrune_tls)
kestrune_warnings(kestrune_test_pki)
