# SPDX-License-Identifier: MIT
# Debian packages made by CPack, one per install component:
#   cmake --build build --target package
# Included from packaging/, which sets the package names.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrune)
set(CPACK_PACKAGE_VENDOR "The Kestrune developers")
set(CPACK_PACKAGE_CONTACT "The Kestrune developers <kestrune-dev@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/StripStaticLibraries.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/FinishDebianPackages.cmake)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL library dev client)
if(KESTRUNE_WITH_GUI)
  list(APPEND CPACK_COMPONENTS_ALL demo)
endif()
if(KESTRUNE_DOC_PACKAGE)
  list(APPEND CPACK_COMPONENTS_ALL doc)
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

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME ${KESTRUNE_CLIENT_PACKAGE})
set(CPACK_DEBIAN_CLIENT_PACKAGE_SECTION net)
set(CPACK_COMPONENT_CLIENT_DESCRIPTION
  "console TCP client on the Kestrune NetworkTCP components\n\
kestrune-tcp connects its standard input and output to a TCP server over\n\
IPv4, as nc does: quiet unless asked, errors with the host, port and reason,\n\
-N to end the sending side with the input, -q and -w for time limits, and,\n\
when asked, timed retries of failed attempts and reconnection at once after\n\
a lost connection.")

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${KESTRUNE_LIBRARY_PACKAGE})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
# The trust store that TLS connections verify servers against by default.
set(CPACK_DEBIAN_LIBRARY_PACKAGE_RECOMMENDS "ca-certificates")
# shlibs, so that programs linked against the library depend on this package
# (only this package holds a shared library), and the ldconfig trigger.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_KESTRUNE_LDCONFIG_TRIGGER ${KESTRUNE_LIBRARY_PACKAGE})
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_COMPONENT_LIBRARY_DESCRIPTION
  "Kestrune NetworkTCP components - shared library\n\
TSimpleTCPClient, an asynchronous TCP client driven by one thread's\n\
message loop, with events, error texts, reconnection after a lost\n\
connection and timed retries of failed attempts, IPv6 and TLS (OpenSSL)\n\
as options, and the message loop, components and socket layer it stands on.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${KESTRUNE_DEV_PACKAGE})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
  "${KESTRUNE_LIBRARY_PACKAGE} (= ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}), libstdc++-12-dev | libstdc++-dev")
set(CPACK_DEBIAN_DEV_PACKAGE_SUGGESTS "cmake, pkgconf")
set(CPACK_COMPONENT_DEV_DESCRIPTION
  "Kestrune NetworkTCP components - development files\n\
Headers, the link to the shared library, a CMake package configuration\n\
(Kestrune::net, Kestrune::testing) and pkg-config files (kestrune-net,\n\
kestrune-testing) for TSimpleTCPClient, an asynchronous IPv4 TCP client\n\
driven by one thread's message loop, and the testing kit, which runs\n\
programs built on it against scripted sockets.")

set(CPACK_DEBIAN_DOC_PACKAGE_NAME ${KESTRUNE_DOC_PACKAGE})
set(CPACK_DEBIAN_DOC_PACKAGE_SECTION doc)
set(CPACK_DEBIAN_DOC_PACKAGE_ARCHITECTURE all)
set(CPACK_COMPONENT_DOC_DESCRIPTION
  "Kestrune NetworkTCP components - API reference\n\
The reference of the public headers as HTML, with a main page that starts\n\
with the smallest reconnecting client and the guide to the testing kit.\n\
Open /usr/share/doc/libkestrune-doc/html/index.html.")

# CPack writes no Multi-Arch field; FinishDebianPackages.cmake adds these.
set(CPACK_KESTRUNE_MULTI_ARCH "${KESTRUNE_LIBRARY_PACKAGE}=same" "${KESTRUNE_DEV_PACKAGE}=same"
    "${KESTRUNE_DOC_PACKAGE}=foreign")

include(CPack)
