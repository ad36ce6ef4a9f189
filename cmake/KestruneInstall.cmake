# SPDX-License-Identifier: MIT
# Installs the shared library (install component `library`, the runtime
# package) and what building against it needs (component `dev`: the public
# headers, the .so link, the testing kit's static library, the CMake package
# `Kestrune` with Kestrune::net and Kestrune::testing).

include(CMakePackageConfigHelpers)

set(KESTRUNE_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kestrune)

install(TARGETS kestrune_library
  EXPORT KestruneTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT dev)

# The public headers are the tree under include/; the headers beside the
# sources are the library's own business and are not installed.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/kestrune
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT dev
  FILES_MATCHING PATTERN "*.h")

# The testing kit: a library for users' own tests, so it belongs with the
# headers.
set_target_properties(kestrune_testing PROPERTIES EXPORT_NAME testing)
target_include_directories(kestrune_testing INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
install(TARGETS kestrune_testing
  EXPORT KestruneTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  COMPONENT dev)

install(EXPORT KestruneTargets
  NAMESPACE Kestrune::
  DESTINATION ${KESTRUNE_INSTALL_CMAKEDIR}
  COMPONENT dev)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/KestruneConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/KestruneConfig.cmake
  INSTALL_DESTINATION ${KESTRUNE_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/KestruneConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/KestruneConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/KestruneConfigVersion.cmake
  DESTINATION ${KESTRUNE_INSTALL_CMAKEDIR}
  COMPONENT dev)
