# SPDX-License-Identifier: MIT
# libkestrune-net.so.3: the network components and the part of the platform
# layer under them, as one shared library with a SONAME that carries the
# major version. Its parts are compiled once, position-independent and with
# hidden visibility: the tests link the parts themselves and see everything,
# while the shared library exports only what the public headers mark with
# KESTRUNE_API.

set(kestrune_library_parts kestrune_messages kestrune_components kestrune_application kestrune_winsock kestrune_resolver kestrune_tls kestrune_proxy kestrune_net)
set(kestrune_library_objects)
foreach(part IN LISTS kestrune_library_parts)
  set_target_properties(${part} PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden)
  list(APPEND kestrune_library_objects $<TARGET_OBJECTS:${part}>)
endforeach()

add_library(kestrune_library SHARED ${kestrune_library_objects})
add_library(Kestrune::net ALIAS kestrune_library)
set_target_properties(kestrune_library PROPERTIES
  OUTPUT_NAME kestrune-net
  VERSION ${KESTRUNE_SOVERSION}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}
  SOVERSION ${KESTRUNE_SOVERSION}
  EXPORT_NAME net)
target_include_directories(kestrune_library PUBLIC
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_compile_features(kestrune_library PUBLIC cxx_std_20)
# The look-ups off the thread run on c-ares and TLS on OpenSSL, which the
# library's users need not know of.
target_link_libraries(kestrune_library PRIVATE PkgConfig::CARES OpenSSL::SSL)
# Every symbol the parts need is resolved when the library is linked, not
# when a program loads it; the version script keeps the standard library's
# templates that the parts instantiate out of the exported symbols.
target_link_options(kestrune_library PRIVATE -Wl,--no-undefined
  -Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/kestrune-net.map)
set_target_properties(kestrune_library PROPERTIES LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/kestrune-net.map)
