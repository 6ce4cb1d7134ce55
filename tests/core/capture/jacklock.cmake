# Read by CTest after the discovered tests of test_core_capture are defined.
# Every test that opens JACK clients takes the one "jack" lock, whatever its folder.
foreach(test IN LISTS test_core_capture_TESTS)
  if(test MATCHES "Jack\\.")
    set_tests_properties(${test} PROPERTIES RESOURCE_LOCK jack)
  endif()
endforeach()
