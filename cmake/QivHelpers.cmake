# Small helpers shared by every module's CMakeLists.txt.

# qiv_add_test(<name> [THREADS] SOURCES <files...> [LIBS <targets...>])
# One GoogleTest executable registered with CTest. Adding a test is one call beside the code.
# THREADS marks a test that runs code from several threads: it gets the label "threads" and
# joins the target qiv_threaded_tests, which the ThreadSanitizer run builds and runs.
function(qiv_add_test name)
  if(NOT QIV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "THREADS" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(NOT QIV_CPP_TESTS_IN_ALL)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${QIV_TEST_COMPILE_OPTIONS})
  if(QIV_TEST_PCH)
    target_precompile_headers(${name} REUSE_FROM qiv_test_pch)
    # GCC 12 reports its -O3 flow analysis' false findings inside std::string's inlined copies
    # (-Wstringop-overflow, -Warray-bounds) when the standard headers come from a precompiled
    # header; without one it keeps them quiet as system headers, and the default build, which
    # has no precompiled header, still warns about the tests' own code.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${name} PRIVATE -Wno-stringop-overflow -Wno-array-bounds)
    endif()
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set(labels cpp)
  if(ARG_THREADS)
    list(APPEND labels threads)
    if(NOT TARGET qiv_threaded_tests)
      add_custom_target(qiv_threaded_tests)
    endif()
    add_dependencies(qiv_threaded_tests ${name})
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${labels}")
  set(environment)
  # Under a user-mode emulator (qemu) a few facts of the kernel differ (the running program is
  # the emulator's); tests that depend on them see QIV_TEST_EMULATED=1.
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    list(APPEND environment "QIV_TEST_EMULATED=1")
  endif()
  qiv_hermetic_test(${name} ${environment})
endfunction()

# The scratch folders of the test environment: one per test, made at configure time and emptied
# before every run of the suite by qiv_test_environment_setup. The homes lie below the build
# tree; on POSIX the temporary folders lie below /tmp (one folder per build tree), because the
# tests that drop to another user need a folder that user can reach, and a checkout may sit in a
# folder only its owner can enter.
set(QIV_TEST_ENVIRONMENT_ROOT ${CMAKE_BINARY_DIR}/test-environment)
if(CMAKE_HOST_UNIX)
  string(MD5 qiv_build_key "${CMAKE_BINARY_DIR}")
  string(SUBSTRING "${qiv_build_key}" 0 12 qiv_build_key)
  set(QIV_TEST_TEMP_ROOT /tmp/qiv-tests-${qiv_build_key})
  # Named in the build tree, so that whoever removes the tree can remove these folders too.
  file(WRITE ${QIV_TEST_ENVIRONMENT_ROOT}/temp-root.txt "${QIV_TEST_TEMP_ROOT}\n")
else()
  set(QIV_TEST_TEMP_ROOT ${QIV_TEST_ENVIRONMENT_ROOT})
endif()
set(QIV_TEST_ENVIRONMENT_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/QivTestEnvironment.cmake)

# qiv_hermetic_test(<test> [<NAME=value>...])
# Runs the registered test <test> in an environment of its own, so that no test reads or
# writes the developer's files and no preference stored there changes an answer: HOME and
# USERPROFILE name the test's own empty folder, TMPDIR (and TEST_TMPDIR, which GoogleTest reads
# first; neither under Wine) another one, and QIVPRODUCTCONFIG is unset (a test that wants a product directory
# makes one and names it itself). The NAME=value pairs are added to the environment. The test
# joins the fixture qiv_test_environment: its setup empties the folders and notes what the
# real home holds of this product; its check, run after every test of the fixture, fails when
# a test left anything in its temporary folder or changed what the real home holds.
function(qiv_hermetic_test name)
  set(folder ${QIV_TEST_ENVIRONMENT_ROOT}/${name})
  set(temporary ${QIV_TEST_TEMP_ROOT}/${name}/tmp)
  file(MAKE_DIRECTORY ${folder}/home ${temporary})
  set(environment "HOME=${folder}/home" "USERPROFILE=${folder}/home")
  if(WIN32 AND CMAKE_CROSSCOMPILING_EMULATOR)
    # Wine keeps the caller's prefix (it would make a new one in every fresh home) and its
    # temporary folders: its start-up lock lives in TMPDIR, and the program's temporary folder
    # is the prefix's own (a Unix path there is not one the Windows tests can take apart).
    if(DEFINED ENV{WINEPREFIX})
      list(APPEND environment "WINEPREFIX=$ENV{WINEPREFIX}")
    else()
      list(APPEND environment "WINEPREFIX=$ENV{HOME}/.wine")
    endif()
  else()
    list(APPEND environment "TMPDIR=${temporary}/" "TEST_TMPDIR=${temporary}/")
  endif()
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${environment};${ARGN}"
    ENVIRONMENT_MODIFICATION "QIVPRODUCTCONFIG=unset:"
    FIXTURES_REQUIRED qiv_test_environment)
  qiv_test_environment_fixture()
endfunction()

# qiv_environment_checked_tests()
# Makes every test registered so far in the calling directory part of the fixture
# qiv_test_environment, so that its check runs after them too; each keeps the environment it
# has (the Java tests get theirs from java/run_checked.cmake). Called last in a directory's
# CMakeLists.txt.
function(qiv_environment_checked_tests)
  get_directory_property(tests TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} FIXTURES_REQUIRED fixtures)
    if(NOT "qiv_test_environment" IN_LIST fixtures)
      set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED qiv_test_environment)
    endif()
  endforeach()
  qiv_test_environment_fixture()
endfunction()

# The setup and the check of the fixture qiv_test_environment, registered once.
function(qiv_test_environment_fixture)
  get_property(registered GLOBAL PROPERTY QIV_TEST_ENVIRONMENT_REGISTERED)
  if(registered)
    return()
  endif()
  set_property(GLOBAL PROPERTY QIV_TEST_ENVIRONMENT_REGISTERED TRUE)
  foreach(mode setup check)
    add_test(NAME qiv_test_environment_${mode}
             COMMAND ${CMAKE_COMMAND} -DMODE=${mode} -DROOT=${QIV_TEST_ENVIRONMENT_ROOT}
                     -DTEMP_ROOT=${QIV_TEST_TEMP_ROOT}
                     -P ${QIV_TEST_ENVIRONMENT_SCRIPT})
  endforeach()
  set_tests_properties(qiv_test_environment_setup PROPERTIES
    FIXTURES_SETUP qiv_test_environment LABELS "cpp;environment")
  set_tests_properties(qiv_test_environment_check PROPERTIES
    FIXTURES_CLEANUP qiv_test_environment LABELS "cpp;environment")
endfunction()

# qiv_embed_testdata(<test> <leaf> <symbol>)
# The tables of test cases that the tests of every layer and of both languages read
# (src/units/testdata/<leaf>.csv): a C++ test gets the file's text compiled in, as the header
# "testdata/<leaf>_csv.h" that defines qiv::testdata::<symbol>, so it reads the one table without
# a path to the source tree (a cross build's tests run elsewhere). The Java tests get the files as
# resources of their jar. Nothing happens when <test> is not built.
function(qiv_embed_testdata test leaf symbol)
  if(NOT TARGET ${test})
    return()
  endif()
  set(testdata ${PROJECT_SOURCE_DIR}/src/units/testdata)
  set(QIV_CSV_FILE ${leaf}.csv)
  set(source ${testdata}/${QIV_CSV_FILE})
  file(READ ${source} QIV_CSV_TEXT)
  string(TOUPPER ${leaf}_CSV QIV_CSV_GUARD)
  set(QIV_CSV_SYMBOL ${symbol})
  configure_file(${testdata}/csv_text.h.in ${CMAKE_CURRENT_BINARY_DIR}/testdata/${leaf}_csv.h @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  target_include_directories(${test} PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# qiv_add_module(<target> SOURCES <files...> [DEPS <targets...>])
# A static module library with src/ as its include root; DEPS are the modules below it.
function(qiv_add_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY QIV_MODULES ${name})
endfunction()

# qiv_part_info(<name> <built> <switch> <what> [<missing Debian packages>...])
# One line of the configure's closing summary for an optional part: what it is, and when it is
# not built, why: its switch is off, or the packages to install.
function(qiv_part_info name built switch what)
  if(${built})
    set(line "${what}")
  elseif(NOT ${switch})
    set(line "${what}: off (${switch}=OFF)")
  elseif(ARGN)
    string(REPLACE ";" " " packages "${ARGN}")
    set(line "${what}: left out, install ${packages}")
  else()
    set(line "${what}: left out")
  endif()
  add_feature_info("${name}" ${built} "${line}")
endfunction()
