# The fuzzing build (SKY_FUZZ): every C++ core compiled with clang's coverage hooks for
# libFuzzer and with AddressSanitizer and UndefinedBehaviorSanitizer; the targets of fuzz/
# link the fuzzing engine. The Python parts and the unit tests are left out of this build.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "SKY_FUZZ needs clang (configure with CC=clang CXX=clang++, as scripts/fuzz does)")
endif()
if(SKY_PYTHON)
  message(FATAL_ERROR "SKY_FUZZ builds the C++ cores only: configure it with -DSKY_PYTHON=OFF")
endif()
if(SKY_SANITIZE OR SKY_TSAN)
  message(FATAL_ERROR "SKY_FUZZ brings its own sanitizers: leave SKY_SANITIZE and SKY_TSAN off")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
