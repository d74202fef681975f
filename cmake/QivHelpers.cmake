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
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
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
  # Under a user-mode emulator (qemu) a few facts of the kernel differ (the running program is
  # the emulator's); tests that depend on them see QIV_TEST_EMULATED=1.
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QIV_TEST_EMULATED=1")
  endif()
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
