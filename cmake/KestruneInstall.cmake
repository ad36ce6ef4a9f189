# SPDX-License-Identifier: MIT
# Installs the network components and the parts of the platform layer they
# stand on (headers, static libraries and a CMake package configuration), so
# that another project can find_package(Kestrune) and link Kestrune::net, and
# its tests Kestrune::testing. All of it belongs to the install component `dev`
# (the development package).

include(CMakePackageConfigHelpers)
include(GNUInstallDirs)

set(KESTRUNE_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kestrune)

set(kestrune_exported messages components application winsock net)
foreach(name IN LISTS kestrune_exported)
  set_target_properties(kestrune_${name} PROPERTIES EXPORT_NAME ${name})
  target_include_directories(kestrune_${name} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  list(APPEND kestrune_exported_targets kestrune_${name})
endforeach()

install(TARGETS ${kestrune_exported_targets}
  EXPORT KestruneTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  COMPONENT dev)

# The public headers are the tree under include/; the headers beside the
# sources are the libraries' own business and are not installed.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/kestrune
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT dev
  FILES_MATCHING PATTERN "*.h")

# The testing kit: a library for users' own tests, so it belongs with the
# headers and the static libraries.
set_target_properties(kestrune_testing PROPERTIES EXPORT_NAME testing)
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
