# SPDX-License-Identifier: MIT
# The test CA (TestPki.h) as a library of its own: the TLS tests and the
# benchmark's TLS rows both make their certificates with it, so each that
# needs it includes this file, and the first one defines the target.
include_guard(GLOBAL)
add_library(kestrune_test_pki STATIC ${CMAKE_CURRENT_LIST_DIR}/TestPki.cpp)
target_include_directories(kestrune_test_pki PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(kestrune_test_pki PUBLIC kestrune_tls)
kestrune_warnings(kestrune_test_pki)
