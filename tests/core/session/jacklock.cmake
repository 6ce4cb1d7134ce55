# Read by CTest after the discovered tests of test_core_session are defined.
foreach(test IN LISTS test_core_session_TESTS)
  if(test MATCHES "^SessionJack")
    set_tests_properties(${test} PROPERTIES RESOURCE_LOCK jack)
  endif()
endforeach()
