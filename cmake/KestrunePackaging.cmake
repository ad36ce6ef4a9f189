# SPDX-License-Identifier: MIT
# Debian packages made by CPack, one per install component:
#   cmake --build build --target package
# Included from packaging/, which sets the package names.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrune)
set(CPACK_PACKAGE_VENDOR "The Kestrune developers")
set(CPACK_PACKAGE_CONTACT "Kestrune developers <kestrune-dev@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/StripStaticLibraries.cmake)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tcpclient dev)
if(KESTRUNE_WITH_GUI)
  list(APPEND CPACK_COMPONENTS_ALL demo)
endif()

set(CPACK_DEBIAN_DEMO_PACKAGE_NAME ${KESTRUNE_DEMO_PACKAGE})
set(CPACK_DEBIAN_DEMO_PACKAGE_SECTION x11)
# Qt loads its window-system plugin at run time, and the form's text is laid
# out in DejaVu Sans Condensed: neither shows in the binary's libraries.
set(CPACK_DEBIAN_DEMO_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-dejavu-core, fonts-dejavu-extra")
set(CPACK_COMPONENT_DEMO_DESCRIPTION
  "Kestrune v2.0 demo program\n\
One window, captioned Kestrune v2.0 - Demo Basic v1.5, with two groups\n\
of example actions (a check box and a push button each, every use\n\
acknowledged in a message box) and a button that ends the program. It\n\
appears in the desktop's menu with its icon.")

set(CPACK_DEBIAN_TCPCLIENT_PACKAGE_NAME ${KESTRUNE_TCPCLIENT_PACKAGE})
set(CPACK_DEBIAN_TCPCLIENT_PACKAGE_SECTION net)
# Both ship a program of the same name.
set(CPACK_DEBIAN_TCPCLIENT_PACKAGE_CONFLICTS "ucspi-tcp, ucspi-tcp-ipv6")
set(CPACK_COMPONENT_TCPCLIENT_DESCRIPTION
  "console TCP client on the Kestrune NetworkTCP components\n\
tcpclient connects its standard input and output to a TCP server over IPv4,\n\
reports connection events on standard error, retries failed attempts on a\n\
timer and, when asked, reconnects at once after a lost connection.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${KESTRUNE_DEV_PACKAGE})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libstdc++-12-dev | libstdc++-dev, libc-ares-dev")
set(CPACK_DEBIAN_DEV_PACKAGE_SUGGESTS "cmake, pkgconf")
set(CPACK_COMPONENT_DEV_DESCRIPTION
  "Kestrune NetworkTCP components - development files\n\
Static libraries, headers, a CMake package configuration (Kestrune::net) and\n\
a pkg-config file (kestrune-net) for TSimpleTCPClient, an asynchronous IPv4\n\
TCP client driven by one thread's message loop, with events, error texts,\n\
reconnection after a lost connection and timed retries of failed attempts.")

include(CPack)
