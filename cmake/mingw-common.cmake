# Cross build for Windows with the mingw-w64 compilers of QIV_MINGW_TRIPLE (POSIX thread model,
# so std::thread, std::mutex and std::call_once are available), included by the toolchain file
# of each target (mingw-i686.cmake, mingw-x86_64.cmake). Programs it builds run under wine
# through CTest's emulator. Everything is linked statically (libgcc, libstdc++,
# winpthread), so qivunits.dll and the test programs depend only on Windows system DLLs.
set(CMAKE_SYSTEM_NAME Windows)

find_program(CMAKE_C_COMPILER NAMES ${QIV_MINGW_TRIPLE}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${QIV_MINGW_TRIPLE}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${QIV_MINGW_TRIPLE}-windres)
find_program(QIV_MINGW_OBJDUMP NAMES ${QIV_MINGW_TRIPLE}-objdump)

# Headers and libraries come from the cross sysroot only; build tools come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${QIV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Bit-exact floating point (SSE2 arithmetic instead of x87 extended precision, no fused
# multiply-add) comes from the top CMakeLists, which adds -msse2 -mfpmath=sse for every i686
# target and -ffp-contract=off for all.

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# --kill-at: 32-bit stdcall exports carry their plain names (Java_..._UnitSize, not
# ..._UnitSize@8), which is what the Windows JVM looks up; 64-bit names are never decorated.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--kill-at")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--kill-at")

# Test programs run under wine; quiet unless the caller asks for wine's debug channels.
find_program(QIV_WINE NAMES wine)
if(QIV_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;${QIV_WINE}")
endif()

# GoogleTest is built from its Debian source package with the cross compiler.
set(QIV_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest source tree to build")

# JNI: jni.h from the host JDK (architecture independent; src/jni looks for it as
# QIV_JNI_H_DIR, which may be passed in, otherwise searched below the usual JVM directory) and
# our own Win32 jni_md.h (QIV_JNI_MD_DIR).
set(QIV_JNI_MD_DIR ${CMAKE_CURRENT_LIST_DIR}/win32-jni CACHE PATH
    "Directory holding the Windows jni_md.h" FORCE)
if(NOT QIV_JNI_H_DIR)
  file(GLOB _qiv_jdk_includes LIST_DIRECTORIES true /usr/lib/jvm/*/include)
  find_path(QIV_JNI_H_DIR jni.h PATHS ${_qiv_jdk_includes} NO_DEFAULT_PATH
            NO_CMAKE_FIND_ROOT_PATH)
endif()

# The tool's header-only dependencies (CLI11, fmt) come from the host's headers through small
# package files of our own.
set(CLI11_DIR ${CMAKE_CURRENT_LIST_DIR}/cross-packages/CLI11 CACHE PATH "" FORCE)
set(fmt_DIR ${CMAKE_CURRENT_LIST_DIR}/cross-packages/fmt CACHE PATH "" FORCE)
