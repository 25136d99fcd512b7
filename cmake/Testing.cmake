enable_testing()
include(GoogleTest)

# Under ThreadSanitizer every test gets SKY_TEST_ENV as its ENVIRONMENT_MODIFICATION: the report
# settings and the suppressions of reports wholly inside uninstrumented libraries
# (tests/tsan/suppressions.txt). The Python suites also load the runtime into the uninstrumented
# interpreter before anything else (run_suite.py --preload).
if(SKY_TSAN)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libtsan.so
                  OUTPUT_VARIABLE SKY_TSAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${SKY_TSAN_RUNTIME}" OR NOT EXISTS "${SKY_TSAN_RUNTIME}")
    message(FATAL_ERROR "SKY_TSAN: ${CMAKE_CXX_COMPILER} has no shared ThreadSanitizer runtime")
  endif()
  get_filename_component(SKY_TSAN_RUNTIME "${SKY_TSAN_RUNTIME}" REALPATH)
  set(SKY_TEST_ENV "TSAN_OPTIONS=set:suppressions=${CMAKE_SOURCE_DIR}/tests/tsan/suppressions.txt:second_deadlock_stack=1:history_size=4")
else()
  set(SKY_TEST_ENV "")
endif()

# sky_add_gtest(NAME SOURCES... LIBS...): one GoogleTest binary, its cases registered in CTest.
function(sky_add_gtest name)
  if(SKY_FUZZ OR NOT SKY_TESTS)
    return()  # the fuzzing build makes the fuzz targets only; SKY_TESTS=OFF makes no test
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  set(props LABELS unit)
  if(SKY_TSAN)
    list(APPEND props ENVIRONMENT_MODIFICATION "${SKY_TEST_ENV}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES ${props})
endfunction()

# sky_add_pysuite(NAME FILE [KEYRING] [TIMEOUT s]): a Python unittest file run under Python 3.12
# in a fresh process with its own temporary HOME; KEYRING runs it on a private D-Bus session
# with an unlocked gnome-keyring.
function(sky_add_pysuite name file)
  if(NOT SKY_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "KEYRING" "TIMEOUT" "" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(args ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/support/run_suite.py
      --modules ${SKY_MODULE_DIR} --source ${CMAKE_SOURCE_DIR})
  if(T_KEYRING)
    list(APPEND args --keyring)
  endif()
  if(SKY_TSAN)
    list(APPEND args --preload ${SKY_TSAN_RUNTIME})
  endif()
  add_test(NAME ${name} COMMAND ${args} ${file})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS python
                       ENVIRONMENT_MODIFICATION "${SKY_TEST_ENV}")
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
