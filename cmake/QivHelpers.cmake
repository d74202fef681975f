# Small helpers shared by every module's CMakeLists.txt.

# qiv_add_test(<name> SOURCES <files...> [LIBS <targets...>])
# One GoogleTest executable registered with CTest. Adding a test is one call beside the code.
function(qiv_add_test name)
  if(NOT QIV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS "cpp")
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
