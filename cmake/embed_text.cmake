# embed_text(INPUT OUTPUT NAME): writes the text file INPUT into the C++
# header OUTPUT as the character array NAME, so that a program carries the
# text (the OpenCL walk's source) without reading a file at run time. Runs
# at configure time; an edit of INPUT makes the build configure again.
function(embed_text input output name)
  file(READ ${input} text)
  string(FIND "${text}" ")embedded\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${input} holds the raw-string delimiter")
  endif()
  file(WRITE ${output}.tmp
    "// Generated from ${input} at build time; do not edit.\n#pragma once\n"
    "inline constexpr char ${name}[] = R\"embedded(${text})embedded\";\n")
  file(COPY_FILE ${output}.tmp ${output} ONLY_IF_DIFFERENT)
  file(REMOVE ${output}.tmp)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${input})
endfunction()
