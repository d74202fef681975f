# Cross build for 64-bit ARM Linux with Debian's aarch64-linux-gnu compilers. Programs it builds
# run under qemu user-mode emulation through CTest's emulator, with the cross C library as the
# emulator's root (-L). -ffp-contract=off from the top CMakeLists keeps the fused multiply-add,
# which this processor has and GCC would otherwise use, out of every conversion.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(QIV_CROSS_TRIPLE aarch64-linux-gnu)
find_program(CMAKE_C_COMPILER NAMES ${QIV_CROSS_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${QIV_CROSS_TRIPLE}-g++ REQUIRED)

# Headers and libraries come from the cross sysroot only; build tools come from the host.
set(QIV_CROSS_SYSROOT /usr/${QIV_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${QIV_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(QIV_QEMU NAMES qemu-aarch64 qemu-aarch64-static)
if(QIV_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${QIV_QEMU};-L;${QIV_CROSS_SYSROOT}")
endif()

# GoogleTest is built from its Debian source package with the cross compiler.
set(QIV_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest source tree to build")

# JNI: jni.h and the Linux jni_md.h from the host JDK; both are the same for every Linux
# processor with 64-bit pointers (jlong is long there).
if(NOT QIV_JNI_H_DIR)
  file(GLOB _qiv_jdk_includes LIST_DIRECTORIES true /usr/lib/jvm/*/include)
  find_path(QIV_JNI_H_DIR jni.h PATHS ${_qiv_jdk_includes} NO_DEFAULT_PATH
            NO_CMAKE_FIND_ROOT_PATH)
endif()
set(QIV_JNI_MD_DIR ${QIV_JNI_H_DIR}/linux CACHE PATH "Directory holding jni_md.h" FORCE)

# The tool's header-only dependencies (CLI11, fmt) come from the host's headers through small
# package files of our own.
set(CLI11_DIR ${CMAKE_CURRENT_LIST_DIR}/cross-packages/CLI11 CACHE PATH "" FORCE)
set(fmt_DIR ${CMAKE_CURRENT_LIST_DIR}/cross-packages/fmt CACHE PATH "" FORCE)
