# End-to-end tests of the BOINC applications marlok_boinc and gemlok_boinc.
#   label boinc_standalone: the applications started by hand in an empty
#     directory (the BOINC library's standalone mode), a few seconds each;
#   label boinc: the applications as real work units under the BOINC client
#     (tests/boinc/workunit.py), about a minute in all.
# Each test class is its own CTest test so that they can run in parallel.
if(HAVE_BOINC)
  set(boinc_standalone_classes FactorsFile ExitStatus SoftLinks Interrupted)
  foreach(cls ${boinc_standalone_classes})
    add_test(NAME boinc_standalone_${cls}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/boinc_standalone.py ${cls})
    set_tests_properties(boinc_standalone_${cls} PROPERTIES
      ENVIRONMENT "${E2E_ENV}" LABELS "boinc_standalone" TIMEOUT 300)
  endforeach()

  set(boinc_client_tests
    ClientRun.test_marlok_success ClientRun.test_gemlok_success ClientRun.test_marlok_input_file
    ClientRun.test_bad_option
    ClientRestart.test_marlok_resume ClientRestart.test_gemlok_resume)
  foreach(case ${boinc_client_tests})
    string(REPLACE "." "_" tname "boinc_client_${case}")
    add_test(NAME ${tname}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/boinc_client.py ${case})
    set_tests_properties(${tname} PROPERTIES
      ENVIRONMENT "${E2E_ENV}" LABELS "boinc" TIMEOUT 300)
  endforeach()
endif()
