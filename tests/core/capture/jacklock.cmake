# Read by CTest after the discovered tests of test_core_capture are defined.
foreach(test IN LISTS test_core_capture_TESTS)
  if(test MATCHES "Jack\\.")
    set_tests_properties(${test} PROPERTIES RESOURCE_LOCK tarnwick_capture_jack)
  endif()
endforeach()
