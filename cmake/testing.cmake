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
