# embed_text(OUTPUT NAME INPUT...): writes the text files INPUT, one after
# the other, into the C++ header OUTPUT as the character array NAME, so
# that a program carries the text (the OpenCL walk's source) without
# reading a file at run time. Runs at configure time; an edit of an INPUT
# makes the build configure again.
function(embed_text output name)
  set(text "")
  foreach(input ${ARGN})
    file(READ ${input} part)
    string(APPEND text "${part}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${input})
  endforeach()
  string(FIND "${text}" ")embedded\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${ARGN} hold the raw-string delimiter")
  endif()
  file(WRITE ${output}.tmp
    "// Generated from ${ARGN} at build time; do not edit.\n#pragma once\n"
    "inline constexpr char ${name}[] = R\"embedded(${text})embedded\";\n")
  file(COPY_FILE ${output}.tmp ${output} ONLY_IF_DIFFERENT)
  file(REMOVE ${output}.tmp)
endfunction()
