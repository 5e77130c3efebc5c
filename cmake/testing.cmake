# What the tests need: GoogleTest, installed or built from its sources, and
# in a cross build the emulator that runs them. Included by the project's
# own build when BUILD_TESTING is on; TOKENSIFT_TESTS then tells the folders
# to add their tests.

set(TOKENSIFT_TESTS ON)

set(TOKENSIFT_GTEST_SOURCE_DIR "" CACHE PATH
    "GoogleTest sources to build with the tests (Debian: /usr/src/googletest) instead of an installed GoogleTest; a cross build needs them, as an installed one is built for this machine")
if(TOKENSIFT_GTEST_SOURCE_DIR)
  if(NOT EXISTS ${TOKENSIFT_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR
      "No GoogleTest sources in ${TOKENSIFT_GTEST_SOURCE_DIR} "
      "(TOKENSIFT_GTEST_SOURCE_DIR); on Debian they come with googletest.")
  endif()
  set(BUILD_GMOCK OFF)
  set(INSTALL_GTEST OFF)
  add_subdirectory(${TOKENSIFT_GTEST_SOURCE_DIR} googletest EXCLUDE_FROM_ALL)
  # Its warnings are not this project's to fix.
  set_target_properties(gtest gtest_main PROPERTIES
                        COMPILE_WARNING_AS_ERROR OFF)
else()
  find_package(GTest)
endif()
if(NOT TARGET GTest::gtest_main)
  message(FATAL_ERROR
    "GoogleTest is needed for the tests and was not found. Install it "
    "(Debian: libgtest-dev), or build the programs alone with tests off: "
    "cmake --workflow --preset package, or -DBUILD_TESTING=OFF.")
endif()
include(GoogleTest)

# What every test program links in place of GoogleTest's main: the main
# itself, and the settings that tests alone use. Tests whose measure a
# sanitizer distorts (memory use, address-space caps), or an emulator
# changes (a cap it does not pass on, memory of its own), skip themselves
# under TOKENSIFT_SANITIZE or TOKENSIFT_EMULATED.
add_library(tokensift_test_main INTERFACE)
target_link_libraries(tokensift_test_main INTERFACE GTest::gtest_main)
if(tokensift_sanitize)
  target_compile_definitions(tokensift_test_main INTERFACE TOKENSIFT_SANITIZE)
endif()
if(CMAKE_CROSSCOMPILING_EMULATOR)
  target_compile_definitions(tokensift_test_main INTERFACE TOKENSIFT_EMULATED)
endif()

# The tests of a cross build run through its emulator, also at build time,
# when each test program is asked for the list of its tests.
if(CMAKE_CROSSCOMPILING)
  set(emulator "")
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 emulator)
    find_program(TOKENSIFT_EMULATOR_PROGRAM "${emulator}")
  endif()
  if(NOT TOKENSIFT_EMULATOR_PROGRAM)
    message(FATAL_ERROR
      "The tests of this cross build run under the emulator "
      "CMAKE_CROSSCOMPILING_EMULATOR (\"${emulator}\"), which is not there "
      "(Debian: qemu-user). Install it, or build the programs alone with "
      "-DBUILD_TESTING=OFF.")
  endif()
endif()

# The x86-64 levels below the host's that qemu-user runs, as the processor
# it emulates for each and the level the programs then choose
# (common/simd.h). A native x86-64 build with tests runs its tables, its
# fast paths' unit tests and its fuzz corpora at each of them too, where
# qemu-x86_64 is there; the host's own level runs them natively, and a cross
# build runs them under its own emulator. A sanitized build, whose runtime
# does not run under qemu-user, and a build held to a level, skip them.
set(TOKENSIFT_EMULATED_LEVELS "")
if(NOT CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$"
   AND NOT TOKENSIFT_PORTABLE AND NOT tokensift_sanitize AND NOT TOKENSIFT_MAX_ISA)
  find_program(TOKENSIFT_QEMU_X86_64 qemu-x86_64)
  if(TOKENSIFT_QEMU_X86_64)
    set(TOKENSIFT_EMULATED_LEVELS qemu64:sse2 Nehalem:ssse3 max:avx2)
  else()
    message(STATUS "No qemu-x86_64 (Debian: qemu-user): the tests run at "
                   "this processor's level alone")
  endif()
endif()

# Adds the test levels.<level>.<name> for each emulated level: `target`,
# with the arguments that follow (where @LEVEL@ stands for the level's
# name), run under qemu-x86_64 at that level (IN_EMULATOR), or run natively
# with the programs it starts run so (PROGRAMS). TOKENSIFT_TEST_EMULATOR
# tells either which emulator that is (tests/run.h, common/test_support.h).
function(tokensift_add_level_tests name mode target)
  foreach(pair IN LISTS TOKENSIFT_EMULATED_LEVELS)
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 cpu)
    list(GET pair 1 level)
    set(test levels.${level}.${name})
    string(REPLACE "@LEVEL@" "${level}" args "${ARGN}")
    if(mode STREQUAL "IN_EMULATOR")
      add_test(NAME ${test} COMMAND ${TOKENSIFT_QEMU_X86_64} -cpu ${cpu}
                                    $<TARGET_FILE:${target}> ${args})
    elseif(mode STREQUAL "PROGRAMS")
      add_test(NAME ${test} COMMAND ${target} ${args})
    else()
      message(FATAL_ERROR "tokensift_add_level_tests: no mode ${mode}")
    endif()
    set_tests_properties(${test} PROPERTIES
      ENVIRONMENT "TOKENSIFT_TEST_EMULATOR=${TOKENSIFT_QEMU_X86_64} -cpu ${cpu}"
      LABELS levels)
  endforeach()
endfunction()
