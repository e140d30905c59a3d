# Shared compile settings and small helpers for libraries, tests and fuzz targets.

add_library(orbisend_warnings INTERFACE)
target_compile_options(orbisend_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Werror -Wnon-virtual-dtor -Wno-missing-field-initializers
  # Clang rejects what it does not know, and -Werror makes that fatal: GCC's own flags go to GCC only.
  $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>)

# lld links a test executable in about a quarter of ld.bfd's time, and a CI run links every
# executable twice (both compilers): it is used wherever the compiler can take it.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld ORBISEND_LINKER_LLD)
if(ORBISEND_LINKER_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Sanitizers apply to every target, so the libraries a test or fuzz target calls are checked too.
option(ORBISEND_TSAN "Build with ThreadSanitizer (scripts/test --tsan)" OFF)
if(ORBISEND_SANITIZE AND ORBISEND_TSAN)
  message(FATAL_ERROR "ORBISEND_SANITIZE and ORBISEND_TSAN cannot be combined: build them in separate folders")
endif()
if(ORBISEND_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "ORBISEND_FUZZ needs clang and libFuzzer: configure with CC=clang CXX=clang++")
endif()
if(ORBISEND_SANITIZE OR ORBISEND_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(ORBISEND_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(ORBISEND_FUZZ)
  # Coverage on every library, not just the fuzz targets' own files: libFuzzer steers by the
  # edges it sees, and the parsers live in the libraries. The fuzz targets add libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# orbisend_library(name FOLDERS dir... [LINK libs...] [PRIVATE_LINK libs...])
# One library per layer; its sources are every .cpp under the named folders.
function(orbisend_library name)
  cmake_parse_arguments(ARG "" "" "FOLDERS;LINK;PRIVATE_LINK" ${ARGN})
  set(sources)
  foreach(folder IN LISTS ARG_FOLDERS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.h)
    # A "loadable" folder holds a module of its own, opened at run time (see its CMakeLists).
    list(FILTER found EXCLUDE REGEX "/loadable/")
    list(APPEND sources ${found})
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LINK} PRIVATE orbisend_warnings ${ARG_PRIVATE_LINK})
endfunction()

# orbisend_test(name SOURCES files... LINK libs... [LABELS labels...] [QT])
# One test executable per module, run through CTest; each has the twins of orbisend_testing.
function(orbisend_test name)
  cmake_parse_arguments(ARG "QT" "" "SOURCES;LINK;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINK} orbisend_testing GTest::gtest GTest::gmock orbisend_warnings)
  if(ARG_QT)
    target_link_libraries(${name} PRIVATE orbisend_qt_test_main)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" DISCOVERY_TIMEOUT 60)
  # Labels are set once CTest knows the tests: the discovery command line would split a list of
  # them ("unit;threads") into separate arguments.
  if(ARG_LABELS)
    set(labels_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${labels_script}
      "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${ARG_LABELS}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_script})
  endif()
endfunction()

# Every test of the calling folder runs with ORBISEND_LOOPBACK=1, however it is started (ctest
# alone too): a program a test starts without --loopback stays off the machine's real networks.
# The namespace tests lift it inside the namespaces they make, and nowhere else.
function(orbisend_keep_tests_on_loopback)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT ORBISEND_LOOPBACK=1)
    # The tests read the programs' English texts; a developer's own locale must not change them.
    # (A test of the languages sets the locale variables it wants.)
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT LANGUAGE=en)
  endforeach()
endfunction()
