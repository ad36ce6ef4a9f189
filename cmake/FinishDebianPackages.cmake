# SPDX-License-Identifier: MIT
# Run by CPack once it has made the packages, for what its DEB generator
# cannot say: it writes no Multi-Arch field, and it runs ldconfig from
# maintainer scripts where Debian wants the ldconfig trigger. The packages
# named in CPACK_KESTRUNE_MULTI_ARCH ("package=value" items) get the field;
# those in CPACK_KESTRUNE_LDCONFIG_TRIGGER get the trigger instead of the
# scripts. They are packed again; their files and checksums stay as they are.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND dpkg-deb --field ${deb} Package
    OUTPUT_VARIABLE package OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(multi_arch "")
  foreach(item IN LISTS CPACK_KESTRUNE_MULTI_ARCH)
    if(item MATCHES "^${package}=(.+)$")
      set(multi_arch ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(trigger OFF)
  if(package IN_LIST CPACK_KESTRUNE_LDCONFIG_TRIGGER)
    set(trigger ON)
  endif()
  if(multi_arch STREQUAL "" AND NOT trigger)
    continue()
  endif()

  set(tree ${CPACK_PACKAGE_DIRECTORY}/finish/${package})
  file(REMOVE_RECURSE ${tree})
  file(MAKE_DIRECTORY ${tree})
  execute_process(COMMAND dpkg-deb --raw-extract ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  if(NOT multi_arch STREQUAL "")
    # CPack ends the control file with an empty line, which would begin a
    # second paragraph: the field goes right after the last one.
    file(READ ${tree}/DEBIAN/control control)
    string(STRIP "${control}" control)
    file(WRITE ${tree}/DEBIAN/control "${control}\nMulti-Arch: ${multi_arch}\n")
  endif()
  if(trigger)
    file(REMOVE ${tree}/DEBIAN/postinst ${tree}/DEBIAN/postrm)
    file(WRITE ${tree}/DEBIAN/triggers "activate-noawait ldconfig\n")
  endif()
  execute_process(COMMAND dpkg-deb --root-owner-group --build ${tree} ${deb}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
file(REMOVE_RECURSE ${CPACK_PACKAGE_DIRECTORY}/finish)
