# SPDX-License-Identifier: MIT
# Fails when a class page that shows an inheritance diagram does not show the
# lines that build against the library before it: a reader looks for the
# header and the CMake lines first, and the diagram stays one click away.
# Usage: cmake -DHTML=<build>/docs/html -P CheckClassPages.cmake
file(GLOB pages "${HTML}/class*.html")
set(checked 0)
foreach(page IN LISTS pages)
  if(page MATCHES "-members\\.html$")
    continue()
  endif()
  file(READ "${page}" text)
  string(FIND "${text}" "Inheritance diagram for" diagram)
  if(diagram EQUAL -1)
    continue()
  endif()
  string(FIND "${text}" "find_package(Kestrune" build)
  get_filename_component(name "${page}" NAME)
  if(build EQUAL -1 OR build GREATER diagram)
    message(FATAL_ERROR "${name} shows its inheritance diagram before the lines that build against it "
                        "(\\linkswith{net} or \\linkswith{testing} after the class comment's first sentence)")
  endif()
  math(EXPR checked "${checked} + 1")
endforeach()
message(STATUS "${checked} class pages show their build lines before the inheritance diagram")
