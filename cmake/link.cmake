# How the programs, tests and benchmarks link: each project library links
# the libraries below it (target_link_libraries PUBLIC in its folder), so a
# target names the libraries it uses and gets the layers beneath in order.
# Two layers are a choice of the program, not of the libraries that call
# them: the host (host_standalone, host_boinc, or a test's own host), which
# util's failure paths call, and the kernel libraries (the CPU families,
# with or without OpenCL), which the search's set-up calls. The libraries
# that call them link the target's choice through the target properties
# SIEVE_HOST and SIEVE_KERNELS, which the linker then places after them.
#
# sieve_link(target library...): links target with the libraries given
# (plain target_link_libraries, no group); the host and kernel libraries
# among them (host_*, kernels_*) are also the target's choice of those
# layers.
function(sieve_link target)
  foreach(lib ${ARGN})
    if(lib MATCHES "^host_")
      set_property(TARGET ${target} PROPERTY SIEVE_HOST ${lib})
    elseif(lib MATCHES "^kernels_")
      set_property(TARGET ${target} APPEND PROPERTY SIEVE_KERNELS ${lib})
    endif()
  endforeach()
  target_link_libraries(${target} PRIVATE ${ARGN} Threads::Threads ${CMAKE_DL_LIBS})
endfunction()
