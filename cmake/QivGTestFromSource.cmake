# GoogleTest for a cross build: compiled from its source tree (QIV_GTEST_SOURCE_DIR, Debian's
# googletest package) with the target compiler, since the host's prebuilt libraries cannot be
# linked into target programs. Provides the same GTest::* targets as find_package(GTest).
if(NOT QIV_GTEST_SOURCE_DIR OR NOT EXISTS ${QIV_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest source tree not found (set QIV_GTEST_SOURCE_DIR)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
# Windows threading primitives rather than winpthread inside GoogleTest.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(${QIV_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(target gtest gtest_main gmock gmock_main)
  # Third-party code: keep our flags, but its warnings are not ours to fail on.
  set_target_properties(${target} PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
  if(NOT TARGET GTest::${target})
    add_library(GTest::${target} ALIAS ${target})
  endif()
endforeach()
