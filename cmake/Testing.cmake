enable_testing()
include(GoogleTest)

# sky_add_gtest(NAME SOURCES... LIBS...): one GoogleTest binary, its cases registered in CTest.
function(sky_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES LABELS unit)
endfunction()

# sky_add_pysuite(NAME FILE [KEYRING] [TIMEOUT s]): a Python unittest file run under Python 3.12
# in a fresh process with its own temporary HOME; KEYRING runs it on a private D-Bus session
# with an unlocked gnome-keyring.
function(sky_add_pysuite name file)
  cmake_parse_arguments(T "KEYRING" "TIMEOUT" "" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(args ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/support/run_suite.py
      --modules ${SKY_MODULE_DIR} --source ${CMAKE_SOURCE_DIR})
  if(T_KEYRING)
    list(APPEND args --keyring)
  endif()
  add_test(NAME ${name} COMMAND ${args} ${file})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS python)
endfunction()

set(SKY_MODULE_DIR ${CMAKE_BINARY_DIR}/modules)

# sky_add_pysuites(PREFIX DIR): every test_*.py of DIR as a suite PREFIX.<name>; a name ending in
# _keyring runs on the private keyring.
function(sky_add_pysuites prefix dir)
  file(GLOB suites CONFIGURE_DEPENDS ${dir}/test_*.py)
  foreach(suite ${suites})
    get_filename_component(name ${suite} NAME_WE)
    if(name MATCHES "_keyring$")
      sky_add_pysuite(${prefix}.${name} ${suite} KEYRING)
    else()
      sky_add_pysuite(${prefix}.${name} ${suite})
    endif()
  endforeach()
endfunction()
