# Fuzz harnesses (tests/fuzz): the value parsers, the configuration file and
# the input-file passes of both forms. Every harness is always built as a
# replay program that runs its corpus and its regression cases in the normal
# suite (label "fuzz"); with -DBUILD_FUZZ=ON and clang it is also built as a
# libFuzzer target fuzz_<name> (configure with -DSANITIZE=address,undefined).
option(BUILD_FUZZ "build the libFuzzer targets (clang only)" OFF)

set(fuzz_dir ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
set(fuzz_common_sources
  ${fuzz_dir}/fuzz_host.cpp
  ${CMAKE_SOURCE_DIR}/driver/options.cpp ${CMAKE_SOURCE_DIR}/driver/clock.cpp
  ${CMAKE_SOURCE_DIR}/search/options.cpp ${CMAKE_SOURCE_DIR}/util/xalloc.cpp
  ${CMAKE_SOURCE_DIR}/util/numbers.cpp ${CMAKE_SOURCE_DIR}/util/option_table.cpp)
set(fuzz_input_sources
  ${CMAKE_SOURCE_DIR}/files/input_common.cpp ${CMAKE_SOURCE_DIR}/util/message.cpp)
# name, harness source, form, extra sources
set(fuzz_harnesses
  "parse|fuzz_parse.cpp|proth|"
  "config|fuzz_config.cpp|proth|"
  "input_proth|fuzz_input.cpp|proth|input"
  "input_twin|fuzz_input.cpp|twin|input")

if(BUILD_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(WARNING "BUILD_FUZZ needs clang (libFuzzer): fuzz targets not built")
endif()

foreach(entry ${fuzz_harnesses})
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 source)
  list(GET fields 2 form)
  list(LENGTH fields nfields)
  set(sources ${fuzz_dir}/${source} ${fuzz_common_sources} ${CMAKE_SOURCE_DIR}/search/form_${form}.cpp)
  if(nfields GREATER 3)
    list(GET fields 3 extra)
    if(extra STREQUAL "input")
      list(APPEND sources ${fuzz_input_sources} ${CMAKE_SOURCE_DIR}/files/input_${form}.cpp)
    endif()
  endif()

  add_executable(fuzz_replay_${name} ${fuzz_dir}/replay_main.cpp ${sources})
  target_link_options(fuzz_replay_${name} PRIVATE -Wl,--wrap=exit)
  set(replay_inputs ${fuzz_dir}/corpus/${name})
  if(EXISTS ${fuzz_dir}/regressions/${name})
    list(APPEND replay_inputs ${fuzz_dir}/regressions/${name})
  endif()
  add_test(NAME fuzz_replay_${name} COMMAND fuzz_replay_${name} ${replay_inputs})
  set_tests_properties(fuzz_replay_${name} PROPERTIES LABELS "fuzz")

  if(BUILD_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(fuzz_${name} ${sources})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer -Wl,--wrap=exit)
  endif()
endforeach()
